#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/headless/headless_journal.h"
#include "platform/module_services.h"
#include "platform/ui/drawing_objects.h"

namespace yx::headless {

// Brushes and fonts that are only records, system colours that a test sets, and icons that
// remember the resource module in force when they were loaded.
class HeadlessDrawingObjects final : public ui::IDrawingObjects {
  public:
    explicit HeadlessDrawingObjects(std::shared_ptr<HeadlessJournal> journal = nullptr,
                                    IModuleServices* modules = nullptr);

    std::unique_ptr<ui::IBrush> CreateSolidBrush(ui::Colour colour) override;
    std::unique_ptr<ui::IFont> MakeFont(const ui::FontSpec& fontSpec) override;
    ui::Colour SystemColour(int index) override;
    ui::IconHandle LoadGroupIcon(std::uint32_t resourceId) override;

    void SetSystemColour(int index, ui::Colour colour) { m_colours[index] = colour; }
    void FailBrushes(bool fail) { m_failBrushes = fail; }
    void FailFonts(bool fail) { m_failFonts = fail; }

    int LiveBrushes() const { return *m_liveBrushes; }
    int LiveFonts() const { return *m_liveFonts; }
    // The resource module that was current at the last LoadGroupIcon; null without modules.
    ResourceModule IconModule() const { return m_iconModule; }
    HeadlessJournal& Journal() { return *m_journal; }

  private:
    std::shared_ptr<HeadlessJournal> m_journal;
    IModuleServices* m_modules;
    std::map<int, ui::Colour> m_colours;
    std::shared_ptr<int> m_liveBrushes = std::make_shared<int>(0);
    std::shared_ptr<int> m_liveFonts = std::make_shared<int>(0);
    bool m_failBrushes = false;
    bool m_failFonts = false;
    ResourceModule m_iconModule = nullptr;
};

// The journal spells colours as #RRGGBB.
std::string ColourName(ui::Colour colour);

}  // namespace yx::headless
