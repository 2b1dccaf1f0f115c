#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message_box.h"
#include "platform/module_services.h"
#include "platform/ui/help_viewer.h"

namespace yx::terminal {

// Help for the terminal dialog. There is no HTML Help control here: the help file named by
// the catalogue is handed to the system's viewer, and where none takes it the person is told
// where the file is, in a message box. The keyword cannot be passed on to a viewer, so the
// message names it.
class TerminalHelpSystem final : public ui::IHelpSystem {
  public:
    // The host path of a Windows path, or nothing when no drive holds it.
    using HostPathOf = std::function<std::optional<std::string>(std::u16string_view)>;
    // Opens a file with the system's viewer; false when no viewer took it.
    using OpenFile = std::function<bool(const std::string& hostPath)>;

    TerminalHelpSystem(IMessageBox& messages, IModuleServices& modules, HostPathOf hostPathOf,
                       OpenFile open = OpenWithSystemViewer);

    std::unique_ptr<ui::IHelpViewer> LoadHelpViewer() override;

    // xdg-open, detached from the terminal (its own session, no standard streams), so that a
    // viewer can neither draw over the dialog nor read its keys. False when there is no
    // xdg-open or it says it found no viewer.
    static bool OpenWithSystemViewer(const std::string& hostPath);

  private:
    IMessageBox& m_messages;
    IModuleServices& m_modules;
    HostPathOf m_hostPathOf;
    OpenFile m_open;
};

}  // namespace yx::terminal
