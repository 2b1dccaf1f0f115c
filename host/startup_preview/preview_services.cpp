/*
 * Plays the host for the preview without a Windows system behind it. The pretended catalogue path
 * is mapped to a real file, texts come from the built-in table, and message boxes are printed and
 * answered at once without waiting for input.
 */
#include "host/startup_preview/preview_services.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "common/case_fold.h"
#include "common/utf.h"
#include "res/builtin_texts.h"

namespace yx::preview {
namespace {

std::u16string CataloguePath() { return std::u16string(kHostDirectory) + u"\\Migrate.xml"; }

}  // namespace

std::u16string PreviewModules::HostExecutablePath() {
    return std::u16string(kHostDirectory) + u"\\orvik.exe";
}

std::optional<std::u16string> PreviewModules::LoadText(std::uint32_t id) {
    const auto text = BuiltinText(id);
    return text ? std::optional<std::u16string>(*text) : std::nullopt;
}

bool PreviewFiles::PathExists(std::u16string_view path) {
    // A name match only: the catalogue counts as present even when the real file cannot be opened.
    return EqualsIgnoreCase(path, CataloguePath()) || EqualsIgnoreCase(path, kHostDirectory);
}

std::optional<std::vector<std::uint8_t>> PreviewFiles::ReadFileBytes(std::u16string_view path) {
    if (!EqualsIgnoreCase(path, CataloguePath())) {
        return std::nullopt;
    }
    // Opened anew on each call, in binary so that line ends stay as stored; an empty file gives an
    // empty vector, not nullopt.
    std::ifstream in(catalogue_, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

int PrintedMessages::Show(std::u16string_view caption, std::u16string_view text,
                          std::uint32_t type) {
    // The low four bits select the buttons; icon and other flags lie above them.
    const bool question = (type & 0x0F) == mb::kOkCancel;
    std::cout << "Message box \"" << Utf16ToUtf8(caption) << "\" ["
              << (question ? "OK, Cancel" : "OK") << "]:\n";
    std::string body = Utf16ToUtf8(text);
    // Steps over the three characters just inserted, or the same newline would be found forever:
    // "a\nb" becomes "a\n  b" and the search resumes at b.
    for (std::size_t at = 0; (at = body.find('\n', at)) != std::string::npos; at += 3) {
        body.replace(at, 1, "\n  ");
    }
    std::cout << "  " << body << "\n";
    if (!question) {
        return mb::kIdOk;
    }
    std::cout << "  answered: " << (answerCancel_ ? "Cancel" : "OK") << "\n";
    return answerCancel_ ? mb::kIdCancel : mb::kIdOk;
}

}  // namespace yx::preview
