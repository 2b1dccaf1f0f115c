/*
 * Imitates resource modules with two fixed handles and texts held in memory. Lookups try the
 * satellite only while it is the current module, then fall back to the built-in texts for whatever
 * it lacks. A test installs the satellite texts, loads the module and then makes it current.
 */
#include "tests/support/fake_module_services.h"

#include "common/case_fold.h"
#include "res/builtin_texts.h"

namespace yx::test {
namespace {

// The handles are only compared here, never dereferenced, so distinct values are enough.
ResourceModule Tagged(std::uintptr_t value) { return reinterpret_cast<ResourceModule>(value); }
const ResourceModule kOwn = Tagged(0x10000);
const ResourceModule kSatellite = Tagged(0x20000);

}  // namespace

FakeModuleServices::FakeModuleServices(std::u16string executablePath)
    : executablePath_(std::move(executablePath)), current_(kOwn) {}

ResourceModule FakeModuleServices::OwnResourceModule() { return kOwn; }

ResourceModule FakeModuleServices::LoadModule(std::u16string_view fileName) {
    // Loading fails until satellite texts are installed; the file name matches in any case.
    if (!satellite_ || !EqualsIgnoreCase(fileName, u"MigrateRes.dll")) {
        return nullptr;
    }
    ++loads_;
    return kSatellite;
}

void FakeModuleServices::FreeModule(ResourceModule module) {
    // Counts only the satellite, as loads_ does, so the two can be compared.
    if (module == kSatellite) {
        ++frees_;
    }
}

std::optional<std::u16string> FakeModuleServices::LoadText(std::uint32_t id) {
    if (current_ == kSatellite && satellite_) {
        auto it = satellite_->find(id);
        if (it != satellite_->end()) {
            return it->second;
        }
    }
    // Reached after the satellite lookup, so removing an own text does not hide a satellite's
    // version.
    if (removedOwn_.count(id) != 0) {
        return std::nullopt;
    }
    auto text = BuiltinText(id);
    if (!text) {
        return std::nullopt;
    }
    return std::u16string(*text);
}

std::optional<DialogTexts> FakeModuleServices::LoadDialogTexts(std::uint32_t dialogId) {
    if (current_ == kSatellite && satellite_) {
        auto it = satelliteDialogs_.find(dialogId);
        if (it != satelliteDialogs_.end()) {
            return it->second;
        }
    }
    return BuiltinDialogTexts(dialogId);
}

void FakeModuleServices::InstallSatelliteDialog(std::uint32_t dialogId, DialogTexts texts) {
    satelliteDialogs_[dialogId] = std::move(texts);
}

void FakeModuleServices::InstallSatellite(std::map<std::uint32_t, std::u16string> texts) {
    satellite_ = std::move(texts);
}

}  // namespace yx::test
