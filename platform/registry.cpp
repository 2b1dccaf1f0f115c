/*
 * Makes hive handles from fixed numbers without opening anything; the signed parameter turns
 * 0x80000001 into 0xFFFFFFFF80000001 on 64-bit systems.
 */
#include "platform/registry.h"

namespace yx {
namespace {

RegKey Predefined(std::int32_t value) {
    return reinterpret_cast<RegKey>(static_cast<std::intptr_t>(value));
}

}  // namespace

RegKey CurrentUserHive() { return Predefined(static_cast<std::int32_t>(0x80000001u)); }
RegKey LocalMachineHive() { return Predefined(static_cast<std::int32_t>(0x80000002u)); }

}  // namespace yx
