/*
 * Places the program's state in a "pelmora" folder under XDG_STATE_HOME when that is absolute.
 * Otherwise it uses the home folder's .local/state, with the home taken from HOME, else the
 * password entry, else "/". StateFilePath joins a name to that folder, and MakeStateFolder creates
 * it level by level.
 */
#include "platform/StateFolder.h"

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

QByteArray HomeFolder()
{
    QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return QByteArray(found->pw_dir);
    // Used when neither HOME nor the password entry gives a home.
    return QByteArray("/");
}

} // namespace

QByteArray StateFolder()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    // An empty or relative XDG_STATE_HOME is ignored, as if unset.
    if (!base.startsWith('/')) {
        base = HomeFolder();
        if (!base.endsWith('/'))
            base += '/';
        base += ".local/state";
    }
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    // After the chop, base ends in '/' only when it is "/": "/" gives "/pelmora", not "//pelmora".
    return base + (base.endsWith('/') ? "pelmora" : "/pelmora");
}

QByteArray StateFilePath(const QByteArray& name)
{
    return StateFolder() + '/' + name;
}

bool MakeStateFolder()
{
    const QByteArray folder = StateFolder();
    // Each missing component from the root down; one made by someone else in between is fine.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    struct stat st = {};
    // stat follows links, so a link to a folder counts as the folder.
    if (::stat(folder.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace platform
