#pragma once

#include <QFile>
#include <QString>

#include <filesystem>
#include <system_error>

// Removes a temporary tree by its native bytes. QTemporaryDir's own clean-up decodes names and cannot remove
// a file whose name is not valid UTF-8, so tests that make such names call this before the folder goes.
inline void RemoveTempTree(const QString& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}
