#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/geometry.h"

namespace yx::ui {

// A solid brush, deleted when its owner lets it go.
class IBrush {
  public:
    IBrush() = default;
    IBrush(const IBrush&) = delete;
    IBrush& operator=(const IBrush&) = delete;
    virtual ~IBrush() = default;

    virtual Colour BrushColour() const = 0;
};

// A LOGFONTW that is all zero except its height and face name.
struct FontSpec {
    std::int32_t height = 0;
    std::u16string faceName;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// A created font, deleted when its owner lets it go.
class IFont {
  public:
    IFont() = default;
    IFont(const IFont&) = delete;
    IFont& operator=(const IFont&) = delete;
    virtual ~IFont() = default;

    virtual const FontSpec& Description() const = 0;
};

// An icon as LoadIconW gives it: shared by the system, never destroyed by the caller.
struct IconTag;
using IconHandle = IconTag*;

// The drawing objects and system values the dialog and its tree use. They exist before any
// window does, so they come from here and not from a window.
class IDrawingObjects {
  public:
    IDrawingObjects() = default;
    IDrawingObjects(const IDrawingObjects&) = delete;
    IDrawingObjects& operator=(const IDrawingObjects&) = delete;
    virtual ~IDrawingObjects() = default;

    // CreateSolidBrush; null when it cannot be made.
    virtual std::unique_ptr<IBrush> CreateSolidBrush(Colour colour) = 0;
    // CreateFontIndirectW; null when it cannot be made.
    virtual std::unique_ptr<IFont> MakeFont(const FontSpec& fontSpec) = 0;
    // GetSysColor.
    virtual Colour SystemColour(int index) = 0;
    // LoadIconW of a group icon from the first module of the resource search that has it
    // (the current resource module first); null when none has it.
    virtual IconHandle LoadGroupIcon(std::uint32_t resourceId) = 0;
};

}  // namespace yx::ui
