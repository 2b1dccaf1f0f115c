/*
 * Hands each own-file operation to another IOwnFiles and returns its answer unchanged. A test
 * derives from it, overrides the calls that should behave differently, and calls the base version
 * where it still wants the real effect. An override is seen only by callers that hold the derived
 * object: inner_ does not know about it, so overriding Remove does not change how RemoveTree
 * deletes files.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/own_files.h"

namespace yx::test {

// Passes every call to the own files below; a test's stand-in overrides only what it changes.
class ForwardingOwnFiles : public IOwnFiles {
  public:
    explicit ForwardingOwnFiles(IOwnFiles& inner) : inner_(inner) {}

    // The caller owns the returned file, which is the inner object's own. To change what happens
    // on that file, an override has to wrap it.
    OwnResult<std::unique_ptr<IOwnFile>> CreateNew(const OwnPath& path) override {
        return inner_.CreateNew(path);
    }
    OwnResult<std::unique_ptr<IOwnFile>> CreateUniqueBeside(const OwnPath& path,
                                                            OwnReaders readers) override {
        return inner_.CreateUniqueBeside(path, readers);
    }
    OwnStatus Replace(const OwnPath& target, const OwnPath& replacement) override {
        return inner_.Replace(target, replacement);
    }
    OwnStatus SyncDirectory(const OwnPath& directory) override {
        return inner_.SyncDirectory(directory);
    }
    OwnStatus Remove(const OwnPath& path) override { return inner_.Remove(path); }
    OwnStatus MakeDirectory(const OwnPath& path) override { return inner_.MakeDirectory(path); }
    OwnResult<std::vector<OwnEntry>> List(const OwnPath& directory) override {
        return inner_.List(directory);
    }
    OwnStatus RemoveTree(const OwnPath& directory) override { return inner_.RemoveTree(directory); }
    OwnResult<std::string> ReadSmallFile(const OwnPath& path, std::size_t limit) override {
        return inner_.ReadSmallFile(path, limit);
    }
    OwnLockResult TakeLock(const OwnPath& directory, std::chrono::milliseconds wait) override {
        return inner_.TakeLock(directory, wait);
    }
    std::optional<std::uint32_t> LockHolder(const OwnPath& directory) override {
        return inner_.LockHolder(directory);
    }
    OwnResult<std::string> Owner(const OwnPath& path) override { return inner_.Owner(path); }
    OwnResult<std::string> CurrentUser() override { return inner_.CurrentUser(); }

  private:
    // Held by reference, so the inner object must outlive this one.
    IOwnFiles& inner_;
};

}  // namespace yx::test
