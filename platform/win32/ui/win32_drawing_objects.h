#pragma once

#include "platform/module_services.h"
#include "platform/ui/drawing_objects.h"

namespace yx::win32 {

// Brushes, fonts, system colours and the icon, from GDI and the resource modules.
class Win32DrawingObjects final : public ui::IDrawingObjects {
  public:
    explicit Win32DrawingObjects(IModuleServices& modules) : modules_(modules) {}

    std::unique_ptr<ui::IBrush> CreateSolidBrush(ui::Colour colour) override;
    std::unique_ptr<ui::IFont> MakeFont(const ui::FontSpec& fontSpec) override;
    ui::Colour SystemColour(int index) override;
    // From the current resource module when it has the group icon, else the library's own.
    ui::IconHandle LoadGroupIcon(std::uint32_t resourceId) override;

  private:
    IModuleServices& modules_;
};

}  // namespace yx::win32
