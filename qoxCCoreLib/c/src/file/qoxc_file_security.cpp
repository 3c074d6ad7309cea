/* qoxc_file_security.cpp - owner/world permissions, symbolic links, final paths.
 *
 * Permissions speak in the two classes both platforms can express: the
 * owner (bits 6-8) and everyone (bits 0-2), each read 4, write 2, execute 1.
 *
 * Windows: the classes are the access-allowed entries of the file's DACL for
 * the owner's SID and for the world SID S-1-1-0. Setting writes exactly
 * those two entries as a protected DACL (inherited entries dropped); the
 * owner also gets DELETE.
 *
 * POSIX: owner rwx is S_IRUSR/S_IWUSR/S_IXUSR, world rwx is S_IROTH/S_IWOTH/
 * S_IXOTH. Group bits have no counterpart (Windows gets no group entry), so
 * they are never reported and setting clears them, as the protected DACL
 * drops every other entry. DELETE has no bit: deleting is a right on the
 * containing folder.
 */
#include <string.h>

#include "file/qoxc_file.h"
#include "foundation/qoxc_check.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const size_t kFinalPathLimit = 260;
}

#ifdef _WIN32

namespace {

const DWORD kReadRights = FILE_READ_DATA | FILE_READ_EA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
const DWORD kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
const DWORD kExecuteRights = FILE_EXECUTE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

int bitsFromMask(DWORD mask)
{
    int bits = 0;
    if ((mask & kReadRights) == kReadRights)
        bits |= 4;
    if ((mask & kWriteRights) == kWriteRights)
        bits |= 2;
    if ((mask & kExecuteRights) == kExecuteRights)
        bits |= 1;
    return bits;
}

DWORD maskFromBits(int bits)
{
    DWORD mask = 0;
    if (bits & 4)
        mask |= kReadRights;   /* 0x120089 */
    if (bits & 2)
        mask |= kWriteRights;  /* 0x120116; with read 0x12019F */
    if (bits & 1)
        mask |= kExecuteRights; /* 0x1200A0 */
    return mask;
}

/* The world SID S-1-1-0 in a caller's buffer. */
PSID worldSid(BYTE (&storage)[SECURITY_MAX_SID_SIZE])
{
    DWORD size = sizeof storage;
    return CreateWellKnownSid(WinWorldSid, NULL, storage, &size) ? static_cast<PSID>(storage) : nullptr;
}

}  // namespace

extern "C" QoxCStatus QoxCFile_getPermissions(const char *path, int *out_mode)
{
    QOXC_CHECK_ARG(path != NULL && out_mode != NULL);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, NULL, &dacl, NULL, &descriptor) != ERROR_SUCCESS)
        return QOXC_STATUS_OS_REFUSED;
    BYTE worldStorage[SECURITY_MAX_SID_SIZE];
    PSID world = worldSid(worldStorage);
    int mode = 0;
    QoxCStatus status = world != nullptr ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
    for (DWORD i = 0; status == QOXC_STATUS_OK && dacl != nullptr && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            status = QOXC_STATUS_OS_REFUSED;
            break;
        }
        if (static_cast<ACE_HEADER *>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        ACCESS_ALLOWED_ACE *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        PSID sid = &allowed->SidStart;
        if (owner != nullptr && EqualSid(sid, owner))
            mode |= bitsFromMask(allowed->Mask) << 6;
        if (EqualSid(sid, world))
            mode |= bitsFromMask(allowed->Mask);
    }
    LocalFree(descriptor);
    if (status == QOXC_STATUS_OK)
        *out_mode = mode;
    return status;
}

extern "C" QoxCStatus QoxCFile_setPermissions(const char *path, int mode)
{
    QOXC_CHECK_ARG(path != NULL);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, NULL, NULL, NULL,
                              &descriptor) != ERROR_SUCCESS)
        return QOXC_STATUS_OS_REFUSED;
    BYTE worldStorage[SECURITY_MAX_SID_SIZE];
    PSID world = worldSid(worldStorage);
    EXPLICIT_ACCESS_A entries[2];
    memset(entries, 0, sizeof entries);
    entries[0].grfAccessPermissions = maskFromBits((mode >> 6) & 7) | DELETE;
    entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[0].Trustee.TrusteeType = TRUSTEE_IS_USER;
    entries[0].Trustee.ptstrName = static_cast<LPSTR>(owner);
    entries[1].grfAccessPermissions = maskFromBits(mode & 7);
    entries[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[1].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entries[1].Trustee.ptstrName = static_cast<LPSTR>(world);
    for (EXPLICIT_ACCESS_A &entry : entries) {
        entry.grfAccessMode = SET_ACCESS;
        entry.grfInheritance = NO_INHERITANCE;
    }
    /* everyone without rights gets no entry at all rather than an empty one */
    ULONG count = entries[1].grfAccessPermissions != 0 ? 2 : 1;
    PACL acl = nullptr;
    QoxCStatus status = QOXC_STATUS_OS_REFUSED;
    if (world != nullptr && SetEntriesInAclA(count, entries, NULL, &acl) == ERROR_SUCCESS) {
        if (SetNamedSecurityInfoA(const_cast<LPSTR>(path), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, NULL, NULL, acl,
                                  NULL) == ERROR_SUCCESS)
            status = QOXC_STATUS_OK;
        LocalFree(acl);
    }
    LocalFree(descriptor);
    return status;
}

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

extern "C" QoxCStatus QoxCFile_symlink(const char *target, const char *link)
{
    QOXC_CHECK_ARG(target != NULL && link != NULL);
    DWORD attributes = GetFileAttributesA(target);
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkA(link, target, flags))
        return QOXC_STATUS_OS_REFUSED;
    /* Some Windows emulations answer success without making anything:
     * only a link that is really there counts. */
    DWORD made = GetFileAttributesA(link);
    if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT))
        return QOXC_STATUS_OS_REFUSED;
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCFile_finalPath(const char *path, char *buffer, size_t size)
{
    QOXC_CHECK_ARG(path != NULL && buffer != NULL && size > 0);
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return QOXC_FILE_FAILED;
    char resolved[kFinalPathLimit];
    DWORD n = GetFinalPathNameByHandleA(h, resolved, sizeof resolved, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= kFinalPathLimit)
        return QOXC_FILE_FAILED;
    const char *text = resolved;
    if (strncmp(text, "\\\\?\\", 4) == 0)
        text += 4;
    size_t length = strlen(text);
    buffer[0] = '\0';
    /* a cut path would name another file */
    if (length > size - 1)
        return QOXC_STATUS_BUFFER_TOO_SMALL;
    memcpy(buffer, text, length + 1);
    return QOXC_STATUS_OK;
}

#else

extern "C" QoxCStatus QoxCFile_getPermissions(const char *path, int *out_mode)
{
    QOXC_CHECK_ARG(path != NULL && out_mode != NULL);
    struct stat st;
    if (stat(path, &st) != 0)
        return QOXC_STATUS_OS_REFUSED;
    *out_mode = static_cast<int>(st.st_mode & (S_IRWXU | S_IRWXO));
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCFile_setPermissions(const char *path, int mode)
{
    QOXC_CHECK_ARG(path != NULL);
    mode_t bits = static_cast<mode_t>(mode) & (S_IRWXU | S_IRWXO);
    return chmod(path, bits) == 0 ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
}

extern "C" QoxCStatus QoxCFile_symlink(const char *target, const char *link)
{
    QOXC_CHECK_ARG(target != NULL && link != NULL);
    return symlink(target, link) == 0 ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
}

extern "C" QoxCStatus QoxCFile_finalPath(const char *path, char *buffer, size_t size)
{
    QOXC_CHECK_ARG(path != NULL && buffer != NULL && size > 0);
    char *resolved = realpath(path, NULL);  /* the C library's block, freed with free() */
    if (resolved == nullptr)
        return QOXC_FILE_FAILED;
    size_t length = strlen(resolved);
    QoxCStatus status = QOXC_STATUS_OK;
    buffer[0] = '\0';
    if (length >= kFinalPathLimit)
        status = QOXC_FILE_FAILED;
    else if (length > size - 1)
        status = QOXC_STATUS_BUFFER_TOO_SMALL;  /* a cut path would name another file */
    else
        memcpy(buffer, resolved, length + 1);
    free(resolved);
    return status;
}

#endif
