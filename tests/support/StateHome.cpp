// Linked into every test program: the program's state folder (where the error log goes) lies in a temporary
// folder of the process's own, so no test, run by CTest or by hand, touches the user's ~/.local/state.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct StateHome
{
    std::string folder;

    StateHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmora-test-state-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            folder = pattern;
            ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
        } else {
            ::setenv("XDG_STATE_HOME", "/nonexistent/pelmora-test-state", 1); // never the user's own
        }
    }
    ~StateHome()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

const StateHome stateHome;

} // namespace
