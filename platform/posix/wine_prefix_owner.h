#pragma once

#include <string>

namespace yx::wine {

// Whether the caller may work on the prefix as Wine lets it: Wine refuses a prefix directory
// whose owner is not the user running it ("is not owned by you"), since everything written
// there would then belong to someone else and break the owner's next run. True when the
// prefix's owner is the caller's real user; false, with a message that names the owner, when
// it is not or the prefix cannot be examined.
bool PrefixOwnedByCaller(const std::string& prefix, std::string* message);

}  // namespace yx::wine
