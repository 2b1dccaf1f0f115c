/*
 * Wraps a message box so that one message, the refusal for want of an earlier release, gains a
 * line naming the release that is running and the 2009 releases found. Show recognises that
 * message by comparing its text, builds the running release's name from the catalogue and the
 * language tag, and lets NoEarlierReleaseDetail word the extra line. The inner box shows every
 * message and gives the answer.
 */
#include "command/run/release_explanation.h"

#include <array>
#include <vector>

#include "platform/scoped_key.h"
#include "res/builtin_texts.h"
#include "res/text_ids.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::command {
namespace {

// Where the earlier releases are registered, and the one year the library migrates from.
constexpr char16_t kEarlierMakerKey[] = u"SOFTWARE\\Norvale Corvane";
// The sentence in NoEarlierReleaseDetail spells this year out, so the two must change together.
constexpr int kEarlierYear = 2009;
constexpr std::uint32_t kNameLength = 256;

// Names are kept in the order the registry lists them, whatever their language. A key that cannot
// be opened counts as having none.
std::vector<std::u16string> ReleasesOf2009(IRegistry& registry) {
    std::vector<std::u16string> found;
    ScopedKey maker(registry);
    if (maker.Open(LocalMachineHive(), kEarlierMakerKey, reg::kKeyRead) != reg::kSuccess) {
        return found;
    }
    std::array<char16_t, kNameLength> name{};
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = kNameLength;
        const RegResult result = registry.EnumKey(maker.get(), index, name.data(), &length);
        if (reg::EnumerationIsOver(result)) {
            break;
        }
        std::u16string tag;
        int year = 0;
        if (result == reg::kSuccess && length < kNameLength &&
            ParseReleaseName(std::u16string_view(name.data(), length), tag, year) &&
            year == kEarlierYear) {
            found.emplace_back(name.data(), length);
        }
    }
    return found;
}

// The module's text comes first, then the built-in one; empty when neither has the id.
std::u16string TextOf(IModuleServices& modules, std::uint32_t id) {
    if (auto text = modules.LoadText(id)) {
        return *text;
    }
    return std::u16string(BuiltinText(id).value_or(u""));
}

}  // namespace

std::u16string NoEarlierReleaseDetail(std::u16string_view running,
                                      const std::vector<std::u16string>& found) {
    // The language is what follows the last blank: "ORVIK 2010 Deu" gives "Deu". A name without a
    // blank is used whole.
    const std::size_t blank = running.rfind(u' ');
    const std::u16string_view language =
        blank == std::u16string_view::npos ? running : running.substr(blank + 1);
    std::u16string detail = std::u16string(running) + u" migrates from a 2009 release in " +
                            std::u16string(language) + u"; this prefix has ";
    if (found.empty()) {
        return detail + u"no 2009 release.";
    }
    // The last name is joined with "and", those between with commas: three names read "A, B and
    // C.", two read "A and B."
    for (std::size_t i = 0; i < found.size(); ++i) {
        detail += (i == 0 ? u"" : i + 1 == found.size() ? u" and " : u", ") + found[i];
    }
    return detail + u".";
}

int ExplainingMessageBox::Show(std::u16string_view caption, std::u16string_view text,
                               std::uint32_t type) {
    // TextOf can come back empty, and an empty message would then match it, so empty texts are
    // passed on before the comparison.
    if (text.empty() || text != TextOf(modules_, text::kNoEarlierRelease)) {
        return inner_.Show(caption, text, type);
    }
    // The running release's name as the library makes it, with the module in force now.
    CMigrateSession session(registry_, files_, modules_);
    // The release name is read from the session only once the catalogue has loaded; without it the
    // message goes out as it came.
    if (!session.LoadCatalogue(HostDirectory(modules_) + u"\\Migrate.xml")) {
        return inner_.Show(caption, text, type);
    }
    const std::u16string running =
        session.m_strCurRelease + u" " + TextOf(modules_, text::kLanguageTag);
    const std::u16string told =
        std::u16string(text) + u"\n" + NoEarlierReleaseDetail(running, ReleasesOf2009(registry_));
    return inner_.Show(caption, told, type);
}

}  // namespace yx::command
