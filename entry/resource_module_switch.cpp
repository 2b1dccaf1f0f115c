/*
 * Swaps the current resource module for the life of an object; the caller's module is recorded
 * before the swap and put back once.
 */
#include "entry/resource_module_switch.h"

namespace yx {

ResourceModuleSwitch::ResourceModuleSwitch(IModuleServices& modules)
    : m_modules(modules), m_hSaved(modules.CurrentResourceModule()) {
    m_hInForce = modules.LoadModule(u"MigrateRes.dll");
    if (!m_hInForce) {
        m_hInForce = modules.OwnResourceModule();
    }
    modules.SetCurrentResourceModule(m_hInForce);
}

ResourceModuleSwitch::~ResourceModuleSwitch() { Restore(); }

void ResourceModuleSwitch::Restore() {
    if (m_bRestored) {
        return;
    }
    m_bRestored = true;
    // The library's own module was not loaded here, so it is not freed.
    if (m_hInForce && m_hInForce != m_modules.OwnResourceModule()) {
        m_modules.FreeModule(m_hInForce);
    }
    m_modules.SetCurrentResourceModule(m_hSaved);
}

}  // namespace yx
