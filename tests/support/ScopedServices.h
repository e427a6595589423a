#pragma once

#include "platform/DesktopServices.h"
#include "platform/DialogService.h"

#include <memory>

// Puts a stand-in in place of one of the platform services for one scope and
// the previous service back at its end. Reads like a pointer to the stand-in.
template <class Service, class StandIn>
class ScopedService {
public:
    ScopedService()
    {
        auto owned = std::make_unique<StandIn>();
        standIn_ = owned.get();
        previous_ = Service::install(std::move(owned));
    }
    ~ScopedService() { Service::install(std::move(previous_)); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    StandIn* get() const { return standIn_; }
    StandIn* operator->() const { return standIn_; }
    StandIn& operator*() const { return *standIn_; }

private:
    StandIn* standIn_ = nullptr;
    std::unique_ptr<Service> previous_;
};

// Alerts answered from the test's own list, every request recorded.
using ScriptedDialogs = ScopedService<Platform::DialogService, Platform::ScriptedDialogService>;
// Launches, reveals, beeps and trash moves recorded instead of made.
using RecordedDesktop = ScopedService<Platform::DesktopServices, Platform::RecordingDesktopServices>;
