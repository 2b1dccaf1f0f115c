// A bundle comes from another machine, perhaps by mail: the reader must refuse what it cannot
// check without crashing, inflating without bound or taking a name it should not. What it
// takes must come back the same from what the writer makes of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bundle/bundle_reader.h"
#include "bundle/bundle_writer.h"
#include "bundle/entry_name.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    yx::bundle::BundleProblem problem;
    const auto bundle = yx::bundle::ReadBundle(bytes, &problem);
    if (!bundle) {
        Check(!problem.message.empty());
        return 0;
    }
    for (const yx::bundle::BundleFile& file : bundle->files) {
        Check(!file.windowsName.empty() && file.windowsName.find(u"..") != 0);
    }
    std::string error;
    const auto written = yx::bundle::BundleBytes(*bundle, 0, &error);
    Check(written.has_value());
    const auto again = yx::bundle::ReadBundle(*written, &problem);
    Check(again.has_value());
    Check(again->profile == bundle->profile);
    Check(again->files.size() == bundle->files.size());
    for (std::size_t i = 0; i < bundle->files.size(); ++i) {
        Check(again->files[i].windowsName == bundle->files[i].windowsName);
        Check(again->files[i].bytes == bundle->files[i].bytes);
        Check(again->files[i].fileTime == bundle->files[i].fileTime);
    }
    return 0;
}
