/*
 * Supplies brushes, fonts, system colours and icons with no graphics system behind them. Each
 * brush or font raises a live count and writes a journal entry when made, and undoes the count and
 * writes another when deleted, so leaks and release order can be checked. Brushes and fonts share
 * ownership of the journal and the counter, and so may outlive the factory that made them.
 */
#include "platform/headless/headless_drawing_objects.h"

#include <cstdio>

namespace yx::headless {
namespace {

class HeadlessBrush final : public ui::IBrush {
  public:
    HeadlessBrush(ui::Colour colour, std::shared_ptr<HeadlessJournal> journal,
                  std::shared_ptr<int> live)
        : m_colour(colour), m_journal(std::move(journal)), m_live(std::move(live)) {
        ++*m_live;
        m_journal->Add("brush created " + ColourName(m_colour));
    }
    ~HeadlessBrush() override {
        --*m_live;
        m_journal->Add("brush deleted " + ColourName(m_colour));
    }
    ui::Colour BrushColour() const override { return m_colour; }

  private:
    ui::Colour m_colour;
    std::shared_ptr<HeadlessJournal> m_journal;
    std::shared_ptr<int> m_live;
};

class HeadlessFont final : public ui::IFont {
  public:
    HeadlessFont(ui::FontSpec fontSpec, std::shared_ptr<HeadlessJournal> journal,
                 std::shared_ptr<int> live)
        : m_spec(std::move(fontSpec)), m_journal(std::move(journal)), m_live(std::move(live)) {
        ++*m_live;
        m_journal->Add("font created");
    }
    ~HeadlessFont() override {
        --*m_live;
        m_journal->Add("font deleted");
    }
    const ui::FontSpec& Description() const override { return m_spec; }

  private:
    ui::FontSpec m_spec;
    std::shared_ptr<HeadlessJournal> m_journal;
    std::shared_ptr<int> m_live;
};

}  // namespace

std::string ColourName(ui::Colour colour) {
    char text[8];
    // Red sits in the lowest byte and blue in the third, so 0x00332211 becomes "#112233". The
    // buffer holds exactly the hash, six digits and the terminating null.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFFu, (colour >> 8) & 0xFFu,
                  (colour >> 16) & 0xFFu);
    return text;
}

// The modules pointer is not owned: when given, it must stay valid for as long as LoadGroupIcon
// may be called.
HeadlessDrawingObjects::HeadlessDrawingObjects(std::shared_ptr<HeadlessJournal> journal,
                                               IModuleServices* modules)
    : m_journal(journal ? std::move(journal) : std::make_shared<HeadlessJournal>()),
      m_modules(modules) {
    // The classic Windows scheme.
    m_colours[ui::syscolour::kBtnFace] = ui::Rgb(240, 240, 240);
    m_colours[ui::syscolour::kBtnHighlight] = ui::Rgb(255, 255, 255);
}

std::unique_ptr<ui::IBrush> HeadlessDrawingObjects::CreateSolidBrush(ui::Colour colour) {
    // A refused brush leaves both the live count and the journal untouched.
    if (m_failBrushes) {
        return nullptr;
    }
    return std::make_unique<HeadlessBrush>(colour, m_journal, m_liveBrushes);
}

std::unique_ptr<ui::IFont> HeadlessDrawingObjects::MakeFont(const ui::FontSpec& fontSpec) {
    if (m_failFonts) {
        return nullptr;
    }
    return std::make_unique<HeadlessFont>(fontSpec, m_journal, m_liveFonts);
}

ui::Colour HeadlessDrawingObjects::SystemColour(int index) {
    // Looks up with find because operator[] would add an entry for every unknown index. An index
    // that was never set reads as 0, which is black.
    auto it = m_colours.find(index);
    return it == m_colours.end() ? 0 : it->second;
}

ui::IconHandle HeadlessDrawingObjects::LoadGroupIcon(std::uint32_t resourceId) {
    // The module is sampled at load time, so a later switch of resource module does not change
    // what IconModule() reports.
    m_iconModule = m_modules ? m_modules->CurrentResourceModule() : nullptr;
    m_journal->Add("icon loaded " + std::to_string(resourceId));
    // Any non-null value will do: nobody but the headless dialog looks at it.
    return reinterpret_cast<ui::IconHandle>(static_cast<std::uintptr_t>(resourceId));
}

}  // namespace yx::headless
