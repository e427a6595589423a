#pragma once

#include <string>
#include <string_view>

// A visible name no user or program picks, for an item Tarvelo works on in
// place ("PREFIX" + 8 upper-case hexadecimal digits + "-" + NAME). It carries
// the item's name (shortened, never inside a UTF-8 sequence, to fit a file
// name), so that what a kill or a power cut leaves behind is seen beside the
// other items and tells what it was. The name is carried whole, whatever its
// shape: an item the user named like a private name keeps its real name.
namespace PrivateName {

std::string make(std::string_view prefix, std::string_view name);

} // namespace PrivateName
