/*
 * Joins a bare module name to the application's directory; one holding a separator or colon goes
 * through unchanged.
 */
#include "host/win32/yxmigrate/app_modules.h"

namespace yx::exe {

ResourceModule AppModuleServices::LoadModule(std::u16string_view fileName) {
    if (fileName.find_first_of(u"\\/:") != std::u16string_view::npos) {
        return modules_.LoadModule(fileName);
    }
    return modules_.LoadModule(appDirectory_ + u"\\" + std::u16string(fileName));
}

}  // namespace yx::exe
