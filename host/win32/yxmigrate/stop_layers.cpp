/*
 * Puts a stop flag between the migration and the machine. The registry calls here and the two file
 * calls read the flag first, then either pass the call to the inner object or give a refusal its
 * caller can act on. Each layer also keeps its own changed_, which is never set back, so that
 * whoever stopped the run can tell whether there is something to undo. A copy of several files is
 * cut into single copies to give the flag a chance between them. StopPoint marks the places
 * between two steps.
 */
#include "host/win32/yxmigrate/stop_layers.h"

#include "host/win32/yxmigrate/stop_events.h"
#include "safety/copy_plan.h"
#include "safety/windows_path.h"

namespace yx::exe {

RegResult StoppingRegistry::Written(RegResult result) {
    // One success is enough and no later failure clears it. Only the result counts: a CreateKey
    // that succeeds marks a change whatever its disposition says.
    changed_ = changed_ || result == reg::kSuccess;
    return result;
}

RegResult StoppingRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                    RegKey* result) {
    return stop_.load() ? kStopped : Inner().OpenKey(parent, subKey, access, result);
}

RegResult StoppingRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                      std::uint32_t access, RegKey* result,
                                      std::uint32_t* disposition) {
    return stop_.load()
               ? kStopped
               : Written(Inner().CreateKey(parent, subKey, options, access, result, disposition));
}

// The library's walks go on past an entry they cannot read, and end only with the list.
RegResult StoppingRegistry::EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                                    std::uint32_t* nameLength) {
    return stop_.load() ? reg::kNoMoreItems : Inner().EnumKey(key, index, name, nameLength);
}

RegResult StoppingRegistry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                      std::uint32_t* nameLength, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t* dataSize) {
    return stop_.load() ? reg::kNoMoreItems
                        : Inner().EnumValue(key, index, name, nameLength, type, data, dataSize);
}

RegResult StoppingRegistry::QueryValue(RegKey key, const char16_t* name, std::uint32_t* type,
                                       std::uint8_t* data, std::uint32_t* dataSize) {
    return stop_.load() ? kStopped : Inner().QueryValue(key, name, type, data, dataSize);
}

RegResult StoppingRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                     const std::uint8_t* data, std::uint32_t dataSize) {
    return stop_.load() ? kStopped : Written(Inner().SetValue(key, name, type, data, dataSize));
}

RegResult StoppingRegistry::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) {
    return stop_.load() ? kStopped : Written(Inner().DeleteKey(key, subKey, viewFlags));
}

RegResult StoppingRegistry::DeleteValue(RegKey key, const char16_t* name) {
    return stop_.load() ? kStopped : Written(Inner().DeleteValue(key, name));
}

bool StoppingFileSystem::CreateDirectory(std::u16string_view path) {
    if (Stopped()) {
        return false;
    }
    // Set before the call, so a copy or directory that fails still counts as a change, where the
    // registry layer counts successes alone.
    changed_ = true;
    return Inner().CreateDirectory(path);
}

int StoppingFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (Stopped()) {
        return kStopped;
    }
    changed_ = true;
    // Other shell functions get an empty plan, so they go to the inner ShellCopy as one call below
    // and pass no stop point.
    const safety::CopyPlan plan = request.function == shell::kFoCopy
                                      ? safety::PlanShellCopy(Inner(), request)
                                      : safety::CopyPlan{};
    // A copy of one file at most is the shell's own, whole.
    if (plan.files.size() <= 1) {
        const int result = Inner().ShellCopy(request);
        if (!plan.files.empty()) {
            StopPoint("copied");
        }
        return result;
    }
    for (const std::u16string& directory : plan.directories) {
        if (!Inner().PathExists(directory)) {
            Inner().CreateDirectory(directory);
        }
    }
    int result = shell::kOk;
    for (const safety::PlannedFile& file : plan.files) {
        // A stop outranks an earlier failure: with three files and the flag set during the second,
        // the second is finished, the third is not begun and the result is kStopped, whatever the
        // first two gave.
        if (Stopped()) {
            return kStopped;
        }
        ShellCopyRequest one = request;
        one.from = file.source;
        one.to = safety::DirectoryOf(file.destination);
        one.literalName = true;
        // The first failure is kept and the remaining files are still tried: ok, 5, ok, 32 gives
        // 5.
        if (const int code = Inner().ShellCopy(one); code != shell::kOk && result == shell::kOk) {
            result = code;
        }
        StopPoint("copied");
    }
    return result;
}

void ItemSteps::OnItemStarted(std::uint32_t items) {
    // The inner observer hears of the item before the stop point is passed.
    inner_.OnItemStarted(items);
    StopPoint("item");
}

}  // namespace yx::exe
