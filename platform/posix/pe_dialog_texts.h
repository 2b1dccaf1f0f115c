#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "res/builtin_texts.h"

namespace yx {

// The words of a dialog template (DLGTEMPLATEEX or the classic DLGTEMPLATE), as the dialog
// manager reads them: the caption, then every control whose title is a text rather than a
// resource ordinal, in template order. A classic template's 16-bit ids are widened with their
// sign, so IDC_STATIC is -1 in either kind. A template that runs past its bytes gives nothing.
std::optional<DialogTexts> ParseDialogTemplate(std::span<const std::uint8_t> bytes);

// The dialog templates (RT_DIALOG) of a Windows PE image by id; one that cannot be read is
// left out. Nothing when the image itself cannot be read, with the reason in error.
std::optional<std::map<std::uint32_t, DialogTexts>> ReadPeDialogTexts(
    std::span<const std::uint8_t> image, std::string* error);

}  // namespace yx
