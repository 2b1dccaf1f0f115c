/*
 * Gathers the dialog's words for the terminal from a template's control texts, sorted by control
 * id. LoadDialogWords takes the module's template first, then the built-in one, and adds the
 * too-small message separately.
 */
#include "platform/terminal/dialog_words.h"

#include "platform/terminal/own_texts.h"
#include "res/text_ids.h"

namespace yx::terminal {
namespace {

constexpr std::int32_t kIdOk = 1;
constexpr std::int32_t kIdCancel = 2;
constexpr std::int32_t kIdHelp = 1002;
constexpr std::int32_t kIdStatic = -1;

}  // namespace

DialogWords WordsOfTemplate(const DialogTexts& texts) {
    DialogWords words;
    words.caption = texts.caption;
    std::u16string* statics[] = {&words.releasesLabel, &words.itemsLabel, &words.startMenuNote};
    std::size_t nextStatic = 0;
    for (const DialogControlText& control : texts.controls) {
        switch (control.id) {
            case kIdOk:
                words.ok = control.text;
                break;
            case kIdCancel:
                words.cancel = control.text;
                break;
            case kIdHelp:
                words.help = control.text;
                break;
            case kIdStatic:
                // The static controls share one id, so their order alone tells them apart: the
                // first fills releasesLabel, the second itemsLabel, the third startMenuNote, and a
                // fourth is ignored.
                if (nextStatic < std::size(statics)) {
                    *statics[nextStatic++] = control.text;
                }
                break;
            default:
                break;
        }
    }
    return words;
}

DialogWords LoadDialogWords(IModuleServices& modules, std::uint32_t dialogId) {
    DialogWords words;
    if (auto texts = modules.LoadDialogTexts(dialogId)) {
        words = WordsOfTemplate(*texts);
    } else if (auto own = BuiltinDialogTexts(dialogId)) {
        words = WordsOfTemplate(*own);
    }
    // Set last, because either assignment above replaces the whole struct; with neither template
    // found, the other words stay empty.
    words.tooSmall = LoadOwnText(modules, text::kTerminalTooSmall);
    return words;
}

}  // namespace yx::terminal
