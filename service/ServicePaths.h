#pragma once

#include <string>

// Where the service finds and keeps things. Each has an environment override so that tests
// and parallel runs use private places; the defaults are the installed system's.
namespace vx::service {

// $VAULTEX_RUNTIME_DIR or /run/vaultex: the driver's control socket, volume files, letters.
[[nodiscard]] std::string runtimeDirectory();
// <runtime>/volumes: the driver's volume files VaultexVolume0..15.
[[nodiscard]] std::string volumesDirectory();
// <runtime>/letters: the "DOS device" links, one per letter, to the volume's loop device.
[[nodiscard]] std::string lettersDirectory();
// <runtime>/lost: one note per disk lost with a driver that died, the owner's own file
// named by its letter, until the owner's program has told the owner.
[[nodiscard]] std::string lostDirectory();
// <runtime>/notes: what the service tells the disks' users beside its replies: "fs-X", the
// name of the file system mounted at letter X (root's file, for every member to read), and
// "reason-UID", why that user's last request failed (the user's own file).
[[nodiscard]] std::string notesDirectory();
// <runtime>/protections: root's own (0700) record of every file the service holds.
[[nodiscard]] std::string protectionsDirectory();
// $VAULTEX_MOUNT_ROOT or /media/vaultex: mount point X of letter X.
[[nodiscard]] std::string mountRoot();
// Root's lasting state: $VAULTEX_STATE_DIR, else <runtime>/state when $VAULTEX_RUNTIME_DIR
// names a private runtime (tests, development), else /var/lib/vaultex.
[[nodiscard]] std::string stateDirectory();
// <state>/shares: the record of every Samba share the service made (ShareRecords).
[[nodiscard]] std::string sharesDirectory();
// $VAULTEX_SAMBA_CONF or empty (the system's smb.conf).
[[nodiscard]] std::string sambaConfig();

} // namespace vx::service
