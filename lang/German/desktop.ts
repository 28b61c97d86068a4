<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>vx</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Select destination disk</source>
        <translation>Ziellaufwerk auswählen</translation>
    </message>
    <message>
        <source>Disks</source>
        <translation>Laufwerke</translation>
    </message>
    <message>
        <source>&amp;Disks</source>
        <translation>&amp;Laufwerke</translation>
    </message>
    <message>
        <source>F&amp;avorites</source>
        <translation>&amp;Favoriten</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Sprache</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Werkzeuge</translation>
    </message>
    <message>
        <source>Create container...</source>
        <translation>Container erstellen...</translation>
    </message>
    <message>
        <source>&amp;Create container...</source>
        <translation>Container &amp;erstellen...</translation>
    </message>
    <message>
        <source>Create flash drive container...</source>
        <translation>Container auf USB-Stick erstellen...</translation>
    </message>
    <message>
        <source>Create &amp;flash drive container...</source>
        <translation>Container auf &amp;USB-Stick erstellen...</translation>
    </message>
    <message>
        <source>Edit container...</source>
        <translation>Container bearbeiten...</translation>
    </message>
    <message>
        <source>&amp;Edit container...</source>
        <translation>Container be&amp;arbeiten...</translation>
    </message>
    <message>
        <source>Backup container header...</source>
        <translation>Container-Header sichern...</translation>
    </message>
    <message>
        <source>&amp;Backup container header...</source>
        <translation>Container-Header &amp;sichern...</translation>
    </message>
    <message>
        <source>Restore container header...</source>
        <translation>Container-Header wiederherstellen...</translation>
    </message>
    <message>
        <source>&amp;Restore container header...</source>
        <translation>Container-Header &amp;wiederherstellen...</translation>
    </message>
    <message>
        <source>E&amp;xpert mode</source>
        <translation>E&amp;xpertenmodus</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Explore</source>
        <translation>&amp;Öffnen</translation>
    </message>
    <message>
        <source>Format...</source>
        <translation>Formatieren...</translation>
    </message>
    <message>
        <source>&amp;Format...</source>
        <translation>&amp;Formatieren...</translation>
    </message>
    <message>
        <source>Defragment...</source>
        <translation>Defragmentieren...</translation>
    </message>
    <message>
        <source>&amp;Defragment...</source>
        <translation>&amp;Defragmentieren...</translation>
    </message>
    <message>
        <source>Properties...</source>
        <translation>Eigenschaften...</translation>
    </message>
    <message>
        <source>&amp;Properties...</source>
        <translation>Ei&amp;genschaften...</translation>
    </message>
    <message>
        <source>Add to fa&amp;vorites</source>
        <translation>Zu Favoriten &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Mount...</source>
        <translation>&amp;Einbinden...</translation>
    </message>
    <message>
        <source>&amp;Unmount...</source>
        <translation>&amp;Trennen...</translation>
    </message>
    <message>
        <source>Unmount &amp;all...</source>
        <translation>&amp;Alle trennen...</translation>
    </message>
    <message>
        <source>&amp;Organize favorites...</source>
        <translation>Favoriten &amp;verwalten...</translation>
    </message>
    <message>
        <source>Encrypt file...</source>
        <translation>Datei verschlüsseln...</translation>
    </message>
    <message>
        <source>&amp;Encrypt file...</source>
        <translation>Datei &amp;verschlüsseln...</translation>
    </message>
    <message>
        <source>Decrypt file...</source>
        <translation>Datei entschlüsseln...</translation>
    </message>
    <message>
        <source>&amp;Decrypt file...</source>
        <translation>Datei &amp;entschlüsseln...</translation>
    </message>
    <message>
        <source>Text encrypter...</source>
        <translation>Text verschlüsseln...</translation>
    </message>
    <message>
        <source>&amp;Text encrypter...</source>
        <translation>&amp;Text verschlüsseln...</translation>
    </message>
    <message>
        <source>Passwords generator...</source>
        <translation>Passwortgenerator...</translation>
    </message>
    <message>
        <source>&amp;Passwords generator...</source>
        <translation>&amp;Passwortgenerator...</translation>
    </message>
    <message>
        <source>Wipe manager...</source>
        <translation>Sicheres Löschen...</translation>
    </message>
    <message>
        <source>&amp;Wipe manager...</source>
        <translation>&amp;Sicheres Löschen...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Optionen...</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>&amp;Optionen...</translation>
    </message>
    <message>
        <source>&amp;Contents...</source>
        <translation>&amp;Inhalt...</translation>
    </message>
    <message>
        <source>&amp;Feedback...</source>
        <translation>&amp;Rückmeldung...</translation>
    </message>
    <message>
        <source>&amp;Norvane online...</source>
        <translation>&amp;Norvane im Internet...</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Nach &amp;Updates suchen...</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>Ü&amp;ber...</translation>
    </message>
    <message>
        <source>&amp;Show</source>
        <translation>An&amp;zeigen</translation>
    </message>
    <message>
        <source>&amp;Remove from favorites...</source>
        <translation>Aus Favoriten e&amp;ntfernen...</translation>
    </message>
    <message>
        <source>&amp;Clear favorites list...</source>
        <translation>Favoritenliste &amp;leeren...</translation>
    </message>
    <message>
        <source>&amp;Add to favorites...</source>
        <translation>Zu Favoriten &amp;hinzufügen...</translation>
    </message>
    <message>
        <source>Unmount container...</source>
        <translation>Container trennen...</translation>
    </message>
    <message>
        <source>Mount container...</source>
        <translation>Container einbinden...</translation>
    </message>
    <message>
        <source>Unmount all containers...</source>
        <translation>Alle Container trennen...</translation>
    </message>
    <message>
        <source>Generate password...</source>
        <translation>Passwort erzeugen...</translation>
    </message>
    <message>
        <source>Encrypt/Decrypt text...</source>
        <translation>Text ver-/entschlüsseln...</translation>
    </message>
    <message>
        <source>Wipe files...</source>
        <translation>Dateien sicher löschen...</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>Laufwerk</translation>
    </message>
    <message>
        <source>Size, MB</source>
        <translation>Größe, MB</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Verschlüsselung</translation>
    </message>
    <message>
        <source>Access</source>
        <translation>Zugriff</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>RAM</source>
        <translation>RAM</translation>
    </message>
    <message>
        <source>Container</source>
        <translation>Container</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Nur lesen</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>Vollzugriff</translation>
    </message>
    <message>
        <source>Mounted</source>
        <translation>Eingebunden</translation>
    </message>
    <message>
        <source>Unmounted</source>
        <translation>Nicht eingebunden</translation>
    </message>
    <message>
        <source>Favorite containers</source>
        <translation>Favorisierte Container</translation>
    </message>
    <message>
        <source>Mounted virtual disks</source>
        <translation>Eingebundene virtuelle Laufwerke</translation>
    </message>
    <message>
        <source>There are no mounted containers</source>
        <translation>Es sind keine Container eingebunden</translation>
    </message>
    <message>
        <source>Containers mounted: %d</source>
        <translation>Eingebundene Container: %d</translation>
    </message>
    <message>
        <source>Vaultex cannot start:
%1</source>
        <translation>Vaultex kann nicht starten:
%1</translation>
    </message>
    <message>
        <source>Vaultex is already running, but it does not answer.</source>
        <translation>Vaultex läuft bereits, antwortet aber nicht.</translation>
    </message>
    <message>
        <source>%1 is mounted at %2</source>
        <translation>%1 ist unter %2 eingebunden</translation>
    </message>
    <message>
        <source>Are you sure you want to quit?</source>
        <translation>Möchten Sie Vaultex wirklich beenden?</translation>
    </message>
    <message>
        <source>Warning: ALL DATA WILL BE DESTROYED&#13;
Are you sure you want to format disk?</source>
        <translation>Warnung: ALLE DATEN WERDEN GELÖSCHT&#13;
Möchten Sie das Laufwerk wirklich formatieren?</translation>
    </message>
    <message>
        <source>Are you sure you want to unmount all virtual disks?</source>
        <translation>Möchten Sie wirklich alle virtuellen Laufwerke trennen?</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>Sind Sie sicher?</translation>
    </message>
    <message>
        <source>Are you sure you want to clear favorites list?</source>
        <translation>Möchten Sie die Favoritenliste wirklich leeren?</translation>
    </message>
    <message>
        <source>Container media was unplugged incorrectly. This may cause data loss.
Please refer to the product documentation to find out 
how to unplug container removable media correctly.</source>
        <translation>Das Medium eines Containers wurde unsachgemäß entfernt. Dabei können Daten verloren gehen.
In der Produktdokumentation steht, 
wie Wechselmedien mit Containern richtig entfernt werden.</translation>
    </message>
    <message>
        <source>Disk driver is not running.&#13;
Please restart the computer or reinstall Vaultex.</source>
        <translation>Der Laufwerkstreiber läuft nicht.&#13;
Bitte starten Sie den Computer neu oder installieren Sie Vaultex erneut.</translation>
    </message>
    <message>
        <source>Vaultex kernel driver version is incorrect.&#13;
Please restart the computer.</source>
        <translation>Die Version des Vaultex-Treibers ist falsch.&#13;
Bitte starten Sie den Computer neu.</translation>
    </message>
    <message>
        <source>Invalid container path:
%s</source>
        <translation>Ungültiger Containerpfad:
%s</translation>
    </message>
    <message>
        <source>Container &quot;%s&quot; is already used
Do you want to mount it as read-only ?</source>
        <translation>Container &quot;%s&quot; wird bereits verwendet
Möchten Sie ihn schreibgeschützt einbinden?</translation>
    </message>
    <message>
        <source>Can not mount container&#13;
%s</source>
        <translation>Der Container kann nicht eingebunden werden&#13;
%s</translation>
    </message>
    <message>
        <source>Sharing: can not create network resource</source>
        <translation>Freigabe: Die Netzwerkressource kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>Are you sure you want to unmount disk %s?</source>
        <translation>Möchten Sie das Laufwerk %s wirklich trennen?</translation>
    </message>
    <message>
        <source>Disk %s is being used. Do you want to unmount it forcibly?
[Cancel    ] - Cancel operation
[Try again ] - Retry unmount operation
[Continue  ] - Unmount disk forcibly
If you are not sure press Try again</source>
        <translation>Laufwerk %s wird verwendet. Möchten Sie es erzwungen trennen?
[Abbrechen      ] - Vorgang abbrechen
[Wiederholen    ] - Trennen erneut versuchen
[Weiter         ] - Laufwerk erzwungen trennen
Wenn Sie unsicher sind, wählen Sie Wiederholen</translation>
    </message>
    <message>
        <source>Some disks are being used. Do you want to unmount them forcibly ?
[Cancel    ] - Cancel operation
[Try again ] - Retry unmount operation
[Continue  ] - Unmount disk forcibly
If you are not sure press Try again</source>
        <translation>Einige Laufwerke werden verwendet. Möchten Sie sie erzwungen trennen?
[Abbrechen      ] - Vorgang abbrechen
[Wiederholen    ] - Trennen erneut versuchen
[Weiter         ] - Laufwerke erzwungen trennen
Wenn Sie unsicher sind, wählen Sie Wiederholen</translation>
    </message>
    <message>
        <source>The container is being unmounted. Please wait...</source>
        <translation>Der Container wird getrennt. Bitte warten...</translation>
    </message>
    <message>
        <source>The containers are being unmounted. Please wait...</source>
        <translation>Die Container werden getrennt. Bitte warten...</translation>
    </message>
    <message>
        <source>The container is being mounted. Please wait...</source>
        <translation>Der Container wird eingebunden. Bitte warten...</translation>
    </message>
    <message>
        <source>Programs using files on the disk: %s</source>
        <translation>Programme, die Dateien auf dem Laufwerk verwenden: %s</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Invalid secret keyfile path</source>
        <translation>Ungültiger Pfad der geheimen Schlüsseldatei</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>Sharing</source>
        <translation>Freigabe</translation>
    </message>
    <message>
        <source>Secret keyfile</source>
        <translation>Geheime Schlüsseldatei</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Enable sharing</source>
        <translation>Freigabe aktivieren</translation>
    </message>
    <message>
        <source>Share as read-only</source>
        <translation>Schreibgeschützt freigeben</translation>
    </message>
    <message>
        <source>Share name</source>
        <translation>Freigabename</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Disk letter</source>
        <translation>Laufwerksbuchstabe</translation>
    </message>
    <message>
        <source>Mount as read only</source>
        <translation>Schreibgeschützt einbinden</translation>
    </message>
    <message>
        <source>Open the file manager to view files</source>
        <translation>Dateien im Dateimanager anzeigen</translation>
    </message>
    <message>
        <source>Save mount settings for this container</source>
        <translation>Einstellungen für diesen Container speichern</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>First free letter</source>
        <translation>Erster freier Buchstabe</translation>
    </message>
    <message>
        <source>Select available disk letter from drop down list</source>
        <translation>Wählen Sie einen freien Laufwerksbuchstaben aus der Liste</translation>
    </message>
    <message>
        <source>Mount container as read only</source>
        <translation>Container schreibgeschützt einbinden</translation>
    </message>
    <message>
        <source>Security password</source>
        <translation>Sicherheitspasswort</translation>
    </message>
    <message>
        <source>Secret keyfile path</source>
        <translation>Pfad der geheimen Schlüsseldatei</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Vaultex container (*.vxc)</source>
        <translation>Vaultex-Container (*.vxc)</translation>
    </message>
    <message>
        <source>Organize favorites</source>
        <translation>Favoriten verwalten</translation>
    </message>
    <message>
        <source>Favorites list</source>
        <translation>Favoritenliste</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Remove...</source>
        <translation>Entfernen...</translation>
    </message>
    <message>
        <source>Remove all...</source>
        <translation>Alle entfernen...</translation>
    </message>
    <message>
        <source>Wrong password or keyfile, or the file is not a Vaultex container.</source>
        <translation>Falsches Passwort oder falsche Schlüsseldatei, oder die Datei ist kein Vaultex-Container.</translation>
    </message>
    <message>
        <source>The file is too short to be a Vaultex container.</source>
        <translation>Die Datei ist zu kurz für einen Vaultex-Container.</translation>
    </message>
    <message>
        <source>The container file cannot be read.</source>
        <translation>Die Containerdatei kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>A change of this container's encryption algorithm was interrupted. Finish it in the container's properties before mounting it.</source>
        <translation>Eine Änderung des Verschlüsselungsalgorithmus dieses Containers wurde unterbrochen. Schließen Sie sie in den Containereigenschaften ab, bevor Sie ihn einbinden.</translation>
    </message>
    <message>
        <source>The container could not be mounted.</source>
        <translation>Der Container konnte nicht eingebunden werden.</translation>
    </message>
    <message>
        <source>not formatted</source>
        <translation>nicht formatiert</translation>
    </message>
    <message>
        <source>Total space: %1
Used space: %2
Free space: %3</source>
        <translation>Gesamtgröße: %1
Belegt: %2
Frei: %3</translation>
    </message>
    <message>
        <source>%1
File system: %2
Access: %3</source>
        <translation>%1
Dateisystem: %2
Zugriff: %3</translation>
    </message>
    <message>
        <source>The settings in %1 cannot be read (%2).
Vaultex uses its default settings and leaves the file unchanged until it is repaired or removed.</source>
        <translation>Die Einstellungen in %1 können nicht gelesen werden (%2).
Vaultex verwendet die Standardeinstellungen und lässt die Datei unverändert, bis sie repariert oder entfernt wird.</translation>
    </message>
    <message>
        <source>Encrypted containers for your private files.</source>
        <translation>Verschlüsselte Container für Ihre privaten Dateien.</translation>
    </message>
    <message>
        <source>Kernel driver version: %1.%2</source>
        <translation>Version des Treibers: %1.%2</translation>
    </message>
    <message>
        <source>Disk driver is not running.</source>
        <translation>Der Laufwerkstreiber läuft nicht.</translation>
    </message>
    <message>
        <source>File system</source>
        <translation>Dateisystem</translation>
    </message>
    <message>
        <source>Volume label</source>
        <translation>Datenträgerbezeichnung</translation>
    </message>
    <message>
        <source>Formatting...</source>
        <translation>Formatieren...</translation>
    </message>
    <message>
        <source>Mount point</source>
        <translation>Einhängepunkt</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Used space</source>
        <translation>Belegter Speicher</translation>
    </message>
    <message>
        <source>Free space</source>
        <translation>Freier Speicher</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>AES (Rijndael) 256 bit (Recommended)</source>
        <translation>AES (Rijndael) 256 Bit (empfohlen)</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Suche nach Updates...</translation>
    </message>
    <message>
        <source>Vaultex update module</source>
        <translation>Vaultex-Update</translation>
    </message>
    <message>
        <source>There are no updates available</source>
        <translation>Es sind keine Updates verfügbar</translation>
    </message>
    <message>
        <source>New version %s is available&#13;
Update details:&#13;
%s&#13;
Do you want to download it?</source>
        <translation>Die neue Version %s ist verfügbar&#13;
Änderungen:&#13;
%s&#13;
Möchten Sie sie herunterladen?</translation>
    </message>
    <message>
        <source>The check for updates failed:
%1</source>
        <translation>Die Suche nach Updates ist fehlgeschlagen:
%1</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>This desktop reports inactivity only once its own idle delay has passed (the delay before the screen blanks): containers are unmounted that much later than the period set here, and never while that delay is turned off.</source>
        <translation>Diese Arbeitsumgebung meldet Inaktivität erst nach ihrer eigenen Leerlaufverzögerung (der Zeit bis zum Abschalten des Bildschirms): Container werden um so viel später ausgehängt als hier eingestellt, und nie, solange diese Verzögerung ausgeschaltet ist.</translation>
    </message>
    <message>
        <source>User inactivity cannot be measured on this desktop, so containers are not unmounted automatically.</source>
        <translation>Die Inaktivität des Benutzers kann in dieser Arbeitsumgebung nicht gemessen werden, daher werden Container nicht automatisch ausgehängt.</translation>
    </message>
    <message>
        <source>Sharing needs Samba&apos;s &quot;net usershare&quot; (package samba-common-bin), which is not installed.</source>
        <translation>Freigaben benötigen „net usershare“ von Samba (Paket samba-common-bin), das nicht installiert ist.</translation>
    </message>
    <message>
        <source>Sharing needs Samba user shares, which are turned off on this computer.</source>
        <translation>Freigaben benötigen Samba-Benutzerfreigaben, die auf diesem Computer ausgeschaltet sind.</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Backup and restore</source>
        <translation>&amp;Sichern und wiederherstellen</translation>
    </message>
    <message>
        <source>Disks unmounted by hot key: %1</source>
        <translation>Per Tastenkürzel getrennte Laufwerke: %1</translation>
    </message>
    <message>
        <source>Disks unmounted forcibly because their medium was unplugged: %1</source>
        <translation>Zwangsweise getrennte Laufwerke, weil ihr Datenträger abgezogen wurde: %1</translation>
    </message>
    <message>
        <source>Disks in use stay mounted: %1</source>
        <translation>Laufwerke in Benutzung bleiben eingebunden: %1</translation>
    </message>
    <message>
        <source>Disks unmounted after %1 minutes of inactivity: %2</source>
        <translation>Nach %1 Minuten Inaktivität getrennte Laufwerke: %2</translation>
    </message>
    <message>
        <source>System info</source>
        <translation>Systeminformationen</translation>
    </message>
    <message>
        <source>Additional</source>
        <translation>Weiteres</translation>
    </message>
    <message>
        <source>Total physical memory: %1</source>
        <translation>Physischer Speicher gesamt: %1</translation>
    </message>
    <message>
        <source>Available physical memory: %1</source>
        <translation>Verfügbarer physischer Speicher: %1</translation>
    </message>
    <message>
        <source>Free space of the current drive: %1</source>
        <translation>Freier Speicher des aktuellen Laufwerks: %1</translation>
    </message>
</context>
<context>
    <name>MountContainerDlg</name>
    <message>
        <source>Mount container...</source>
        <translation>Container einbinden...</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>Secret keyfile</source>
        <translation>Geheime Schlüsseldatei</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Sharing</source>
        <translation>Freigabe</translation>
    </message>
    <message>
        <source>Enable sharing</source>
        <translation>Freigabe aktivieren</translation>
    </message>
    <message>
        <source>Share as read-only</source>
        <translation>Schreibgeschützt freigeben</translation>
    </message>
    <message>
        <source>Share name</source>
        <translation>Freigabename</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Disk letter</source>
        <translation>Laufwerksbuchstabe</translation>
    </message>
    <message>
        <source>Mount as read only</source>
        <translation>Schreibgeschützt einbinden</translation>
    </message>
    <message>
        <source>Open the file manager to view files</source>
        <translation>Dateien im Dateimanager anzeigen</translation>
    </message>
    <message>
        <source>Save mount settings for this container</source>
        <translation>Einstellungen für diesen Container speichern</translation>
    </message>
</context>
<context>
    <name>OrganizeFavoritesDlg</name>
    <message>
        <source>Organize favorites</source>
        <translation>Favoriten verwalten</translation>
    </message>
    <message>
        <source>Favorites list</source>
        <translation>Favoritenliste</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Remove...</source>
        <translation>Entfernen...</translation>
    </message>
    <message>
        <source>Remove all...</source>
        <translation>Alle entfernen...</translation>
    </message>
</context>
</TS>
