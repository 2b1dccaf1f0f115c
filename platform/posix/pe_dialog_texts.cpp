/*
 * Pulls the caption and control titles out of binary Windows dialog templates. ReadPeDialogTexts
 * gets the raw templates from ReadPeResources and hands them one by one to ParseDialogTemplate,
 * which walks a single offset through header, strings and items. Most fields have no fixed place,
 * because the strings before them vary in length, so a field must be passed over even when its
 * value is not wanted. A failed read gives up the whole template, never a part of its texts.
 */
#include "platform/posix/pe_dialog_texts.h"

#include "platform/posix/pe_resources.h"

namespace yx {
namespace {

constexpr std::uint32_t kResourceDialog = 5;
constexpr std::uint32_t kSetFont = 0x40;  // DS_SETFONT; DS_SHELLFONT includes it
constexpr std::uint16_t kOrdinal = 0xFFFF;
constexpr std::size_t kExHeader = 26;
constexpr std::size_t kClassicHeader = 18;
constexpr std::size_t kExItem = 24;
constexpr std::size_t kClassicItem = 18;

// Walks a template from its start, every read checked against its bytes.
class TemplateReader {
  public:
    explicit TemplateReader(std::span<const std::uint8_t> bytes) : reader_(bytes) {}

    std::optional<std::uint16_t> U16(std::uint64_t offset) const { return reader_.U16(offset); }
    std::optional<std::uint32_t> U32(std::uint64_t offset) const { return reader_.U32(offset); }

    // A zero-terminated UTF-16 string at at; at moves past its terminator.
    std::optional<std::u16string> String(std::uint64_t& at) const {
        std::u16string text;
        for (;;) {
            auto unit = reader_.U16(at);
            if (!unit) {
                return std::nullopt;
            }
            at += 2;
            if (*unit == 0) {
                return text;
            }
            text.push_back(static_cast<char16_t>(*unit));
        }
    }

    // A sz_Or_Ord field: empty, an ordinal, or a string. Gives the string, or nothing for an
    // ordinal; false when the field runs past the bytes.
    bool StringOrOrdinal(std::uint64_t& at, std::optional<std::u16string>* text) const {
        auto first = reader_.U16(at);
        if (!first) {
            return false;
        }
        // The ordinal mark is followed by one 16-bit value, so the field takes 4 bytes. The value
        // is not kept, but it must be there.
        if (*first == kOrdinal) {
            if (!reader_.U16(at + 2)) {
                return false;
            }
            at += 4;
            *text = std::nullopt;
            return true;
        }
        *text = String(at);
        // An empty field is a lone zero unit and comes out as an empty string, which differs from
        // the nothing of an ordinal.
        return text->has_value();
    }

  private:
    LittleEndianReader reader_;
};

// Rounds up to a multiple of 4: 25 gives 28, and 28 stays 28.
std::uint64_t AlignToDword(std::uint64_t at) { return (at + 3) & ~std::uint64_t{3}; }

}  // namespace

std::optional<DialogTexts> ParseDialogTemplate(std::span<const std::uint8_t> bytes) {
    const TemplateReader reader(bytes);
    auto version = reader.U16(0);
    auto signature = reader.U16(2);
    if (!version || !signature) {
        return std::nullopt;
    }
    // The extended kind begins with version 1 and signature 0xFFFF, in the four bytes where the
    // classic kind has its style.
    const bool extended = *version == 1 && *signature == kOrdinal;
    // In the extended header a help id and the extended style come before the style, hence 12 and
    // 16; the classic header opens with the style and has its count at 8.
    auto style = reader.U32(extended ? 12 : 0);
    auto count = reader.U16(extended ? 16 : 8);
    if (!style || !count) {
        return std::nullopt;
    }
    std::uint64_t at = extended ? kExHeader : kClassicHeader;
    std::optional<std::u16string> menu;
    std::optional<std::u16string> windowClass;
    if (!reader.StringOrOrdinal(at, &menu) || !reader.StringOrOrdinal(at, &windowClass)) {
        return std::nullopt;
    }
    auto caption = reader.String(at);
    if (!caption) {
        return std::nullopt;
    }
    if ((*style & kSetFont) != 0) {
        // Point size; the extended template adds weight, italic and charset.
        at += extended ? 6 : 2;
        // The typeface name is read only to get past it. It is present only with the style bit, so
        // without the test the first item would be looked for at the wrong offset.
        if (!reader.String(at)) {
            return std::nullopt;
        }
    }
    DialogTexts texts;
    texts.caption = std::move(*caption);
    for (std::uint16_t i = 0; i < *count; ++i) {
        // Items start on 4-byte boundaries counted from the start of the template, not from the
        // image.
        at = AlignToDword(at);
        std::optional<std::int32_t> id;
        if (extended) {
            if (auto wide = reader.U32(at + 20)) {
                id = static_cast<std::int32_t>(*wide);
            }
        } else if (auto narrow = reader.U16(at + 16)) {
            // The signed step makes 0xFFFF into -1; widening the unsigned value would give 65535.
            id = static_cast<std::int16_t>(*narrow);
        }
        if (!id) {
            return std::nullopt;
        }
        at += extended ? kExItem : kClassicItem;
        std::optional<std::u16string> controlClass;
        std::optional<std::u16string> title;
        if (!reader.StringOrOrdinal(at, &controlClass) || !reader.StringOrOrdinal(at, &title)) {
            return std::nullopt;
        }
        auto extra = reader.U16(at);
        if (!extra) {
            return std::nullopt;
        }
        // Skips the length field and the creation data it counts: with 6 extra bytes, at moves by
        // 8.
        at += 2 + std::uint64_t{*extra};
        // After the last item no further read would notice that its creation data runs past the
        // end, so the offset is checked here.
        if (at > bytes.size()) {
            return std::nullopt;
        }
        // A control with an empty title is kept, as an empty text; one titled by an ordinal is
        // dropped.
        if (title) {
            texts.controls.push_back(DialogControlText{*id, std::move(*title)});
        }
    }
    return texts;
}

std::optional<std::map<std::uint32_t, DialogTexts>> ReadPeDialogTexts(
    std::span<const std::uint8_t> image, std::string* error) {
    auto templates = ReadPeResources(image, kResourceDialog, error);
    if (!templates) {
        return std::nullopt;
    }
    std::map<std::uint32_t, DialogTexts> dialogs;
    for (const PeResource& resource : *templates) {
        if (auto texts = ParseDialogTemplate(resource.data)) {
            // emplace keeps the first template when an id comes twice.
            dialogs.emplace(resource.name, std::move(*texts));
        }
    }
    return dialogs;
}

}  // namespace yx
