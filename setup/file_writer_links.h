// How the file writer (setup/file_writer.h) follows the symbolic links of a path: as the
// kernel does, name by name, except that a link in a sticky folder that everyone may write
// (such as /tmp) is followed only when it belongs to the folder's owner or to the user
// running the program. Anyone can plant a link there, and a run as root would otherwise
// write through it to any file.
#pragma once

// out (PATH_BUF bytes) = path with every symbolic link on the way followed; the last name
// need not exist (a link may name a file still to be made). A path that ends in '/' keeps
// it. False with errno: ENOENT or ENOTDIR for a folder on the way, ELOOP, ENAMETOOLONG, and
// EACCES for a link that is not followed.
bool resolve_links(const char *path, char *out);
