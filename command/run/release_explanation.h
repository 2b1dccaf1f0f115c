#pragma once

#include <string>
#include <string_view>

#include "command/command_names.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/module_services.h"
#include "platform/registry.h"

namespace yx::command {

// The library's refusal when no earlier release is offered names a release ("requires that
// ORVIK 2009 ... be installed") even when one of another language is there, which the library
// does not offer. This box passes every message on, and adds to that one, in the command's
// words, the release and language looked for against the 2009 releases the prefix has.
class ExplainingMessageBox final : public IMessageBox {
  public:
    ExplainingMessageBox(IMessageBox& inner, IRegistry& registry, IFileSystem& files,
                         IModuleServices& modules)
        : inner_(inner), registry_(registry), files_(files), modules_(modules) {}

    int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) override;

  private:
    IMessageBox& inner_;
    IRegistry& registry_;
    IFileSystem& files_;
    IModuleServices& modules_;
};

// "ORVIK 2010 Deu migrates from a 2009 release in Deu; this prefix has ORVIK 2009 Eng." from
// the running release's name and those of the 2009 releases found.
std::u16string NoEarlierReleaseDetail(std::u16string_view running,
                                      const std::vector<std::u16string>& found);

}  // namespace yx::command
