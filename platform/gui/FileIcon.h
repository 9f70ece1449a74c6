#pragma once
// The icon of a file's type, from the icon theme (the type's icon, then its generic icon), else the
// platform's file icon provider. A null icon when the path does not exist. small picks the 16-pixel
// icon, otherwise 32 pixels. Call on the GUI thread (icons are cached per type and size).
#include <QIcon>

QIcon GetFileIcon(const char16_t* path, bool small);
