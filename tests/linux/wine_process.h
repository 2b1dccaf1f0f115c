#pragma once

#include <string>

namespace yx::test {

// Runs Wine's own programs on a throwaway prefix, for the suites that check our files against
// what Wine writes and reads. Each call waits for the program; Wine's output is returned.
class WineProcess {
  public:
    // Whether wine and wineserver can be run here.
    static bool Available();

    // Makes a new prefix in directory (about ten seconds); false when Wine fails.
    static bool CreatePrefix(const std::string& directory);

    explicit WineProcess(std::string prefix) : prefix_(std::move(prefix)) {}
    // Stops the prefix's wineserver, which writes the registry files as it exits.
    ~WineProcess() { StopServer(); }

    // "wine <arguments>" with the prefix, as a 64-bit process; the exit status in status
    // when given.
    std::string Run(const std::string& arguments, int* status = nullptr) const;
    void StopServer() const;

  private:
    std::string prefix_;
};

// Quotes text for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace yx::test
