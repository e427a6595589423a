#include "tools/TreeWalk.h"

namespace TreeWalk {

bool walk(const std::string& root, bool skipHidden, const CancelTokenPtr& token,
          const std::function<bool(const DirWalk::Entry&)>& visit)
{
    DirWalk walker;
    walker.cancel = token;
    walker.skipVirtualFileSystems = true;
    walker.onEntry = [&](const DirWalk::Entry& entry) {
        if (skipHidden && !entry.name.empty() && entry.name.front() == '.')
            return DirWalk::Action::Skip;
        return visit(entry) ? DirWalk::Action::Continue : DirWalk::Action::Stop;
    };
    return walker.walk(root);
}

} // namespace TreeWalk
