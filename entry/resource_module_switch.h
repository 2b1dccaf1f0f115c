#pragma once

#include "platform/module_services.h"

namespace yx {

// Makes the satellite "MigrateRes.dll" the current resource module for the length of a call,
// or the library's own module when the satellite cannot be loaded. Restore frees the
// satellite and puts the caller's module back; the destructor does so if Restore has not.
class ResourceModuleSwitch {
  public:
    explicit ResourceModuleSwitch(IModuleServices& modules);
    ResourceModuleSwitch(const ResourceModuleSwitch&) = delete;
    ResourceModuleSwitch& operator=(const ResourceModuleSwitch&) = delete;
    ~ResourceModuleSwitch();

    void Restore();

  private:
    IModuleServices& m_modules;
    ResourceModule m_hSaved = nullptr;
    ResourceModule m_hInForce = nullptr;
    bool m_bRestored = false;
};

}  // namespace yx
