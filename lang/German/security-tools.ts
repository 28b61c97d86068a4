<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>vx</name>
    <message>
        <source>Please enter password</source>
        <translation>Bitte Passwort eingeben</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Secret keyfile</source>
        <translation>Geheime Schlüsseldatei</translation>
    </message>
    <message>
        <source>Secret keyfile path</source>
        <translation>Pfad der geheimen Schlüsseldatei</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>Passwort bestätigen</translation>
    </message>
    <message>
        <source>Password and confirmation are not equal</source>
        <translation>Passwort und Bestätigung stimmen nicht überein</translation>
    </message>
    <message>
        <source>Password can not be empty</source>
        <translation>Das Passwort darf nicht leer sein</translation>
    </message>
    <message>
        <source>Password must be as least 8 characters long</source>
        <translation>Das Passwort muss mindestens 8 Zeichen lang sein</translation>
    </message>
    <message>
        <source>Invalid secret keyfile path</source>
        <translation>Ungültiger Pfad der geheimen Schlüsseldatei</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Can not read file</source>
        <translation>Die Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Can not create file</source>
        <translation>Die Datei kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>Can not write file</source>
        <translation>Die Datei kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Encryption error</source>
        <translation>Fehler bei der Verschlüsselung</translation>
    </message>
    <message>
        <source>File is corrupted</source>
        <translation>Die Datei ist beschädigt</translation>
    </message>
    <message>
        <source>Can not decrypt</source>
        <translation>Entschlüsselung nicht möglich</translation>
    </message>
    <message>
        <source>Decryption error</source>
        <translation>Fehler bei der Entschlüsselung</translation>
    </message>
    <message>
        <source>Encrypting file...</source>
        <translation>Datei wird verschlüsselt...</translation>
    </message>
    <message>
        <source>Decrypting file...</source>
        <translation>Datei wird entschlüsselt...</translation>
    </message>
    <message>
        <source>Text encrypter</source>
        <translation>Textverschlüsselung</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation>Passwort verbergen</translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation>Verschlüsseln</translation>
    </message>
    <message>
        <source>Decrypt</source>
        <translation>Entschlüsseln</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Passwords generator</source>
        <translation>Passwortgenerator</translation>
    </message>
    <message>
        <source>Password properties</source>
        <translation>Passworteigenschaften</translation>
    </message>
    <message>
        <source>Characters set</source>
        <translation>Zeichensatz</translation>
    </message>
    <message>
        <source>Password length</source>
        <translation>Passwortlänge</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Erzeugen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Uppercase letters</source>
        <translation>Großbuchstaben</translation>
    </message>
    <message>
        <source>Lowercase letters</source>
        <translation>Kleinbuchstaben</translation>
    </message>
    <message>
        <source>Numbers</source>
        <translation>Ziffern</translation>
    </message>
    <message>
        <source>Other symbols</source>
        <translation>Sonderzeichen</translation>
    </message>
    <message>
        <source>From 1 to %1 characters</source>
        <translation>Von 1 bis %1 Zeichen</translation>
    </message>
    <message>
        <source>The system's random number source failed.</source>
        <translation>Die Zufallszahlenquelle des Systems hat versagt.</translation>
    </message>
    <message>
        <source>Wipe manager</source>
        <translation>Sicheres Löschen</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Add file...</source>
        <translation>Datei hinzufügen...</translation>
    </message>
    <message>
        <source>Add folder...</source>
        <translation>Ordner hinzufügen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Wipe</source>
        <translation>Vernichten</translation>
    </message>
    <message>
        <source>Drop files and folders here to add them.</source>
        <translation>Dateien und Ordner zum Hinzufügen hierher ziehen.</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>Sind Sie sicher?</translation>
    </message>
    <message>
        <source>Are you sure you want to cancel operation ?</source>
        <translation>Möchten Sie den Vorgang wirklich abbrechen?</translation>
    </message>
    <message>
        <source>Some files could not be wiped</source>
        <translation>Einige Dateien konnten nicht vernichtet werden</translation>
    </message>
    <message>
        <source>Wiping...</source>
        <translation>Vernichten...</translation>
    </message>
    <message>
        <source>Importing files...</source>
        <translation>Dateien werden übernommen...</translation>
    </message>
    <message>
        <source>Wiping files</source>
        <translation>Dateien vernichten</translation>
    </message>
    <message>
        <source>Cleanup...</source>
        <translation>Aufräumen...</translation>
    </message>
    <message>
        <source>Wiping "%1"...</source>
        <translation>„%1“ wird vernichtet...</translation>
    </message>
    <message>
        <source>Deleting "%1"...</source>
        <translation>„%1“ wird gelöscht...</translation>
    </message>
    <message>
        <source>Can not wipe "%1". It and the files after it were left as they were.</source>
        <translation>„%1“ kann nicht vernichtet werden. Diese und die folgenden Dateien blieben unverändert.</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>Autostart</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>Hot keys</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Flash drive</source>
        <translation>USB-Stick</translation>
    </message>
    <message>
        <source>Minimize to tray on close</source>
        <translation>Beim Schließen in den Infobereich minimieren</translation>
    </message>
    <message>
        <source>Automatically update favorites list</source>
        <translation>Favoritenliste automatisch aktualisieren</translation>
    </message>
    <message>
        <source>Protect containers from deletion</source>
        <translation>Container vor dem Löschen schützen</translation>
    </message>
    <message>
        <source>Automatically check for updates at startup</source>
        <translation>Beim Start automatisch nach Aktualisierungen suchen</translation>
    </message>
    <message>
        <source>Automatically run Vaultex at login</source>
        <translation>Vaultex bei der Anmeldung automatisch starten</translation>
    </message>
    <message>
        <source>Automount containers list</source>
        <translation>Automatisch einzuhängende Container</translation>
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
        <source>Use secret keyfiles</source>
        <translation>Geheime Schlüsseldateien verwenden</translation>
    </message>
    <message>
        <source>Disable weak password checking</source>
        <translation>Prüfung auf schwache Passwörter abschalten</translation>
    </message>
    <message>
        <source>Auto unmount options</source>
        <translation>Automatisches Aushängen</translation>
    </message>
    <message>
        <source>Auto unmount containers when user is inactive</source>
        <translation>Container bei Inaktivität des Benutzers automatisch aushängen</translation>
    </message>
    <message>
        <source>Inactivity period, in minutes</source>
        <translation>Inaktivitätsdauer in Minuten</translation>
    </message>
    <message>
        <source>Unmount all containers</source>
        <translation>Alle Container aushängen</translation>
    </message>
    <message>
        <source>Unmount all containers forcibly</source>
        <translation>Alle Container erzwungen aushängen</translation>
    </message>
    <message>
        <source>Automatically mount container located on flash drive</source>
        <translation>Container auf USB-Sticks automatisch einhängen</translation>
    </message>
    <message>
        <source>Minimize Vaultex when close button pressed</source>
        <translation>Vaultex beim Schließen des Fensters minimieren</translation>
    </message>
    <message>
        <source>Automatically add newly created containers to favorites list</source>
        <translation>Neu erstellte Container automatisch zur Favoritenliste hinzufügen</translation>
    </message>
    <message>
        <source>Protect favorite and startup containers from deletion. (Recommended option)</source>
        <translation>Favoriten- und Autostart-Container vor dem Löschen schützen. (Empfohlen)</translation>
    </message>
    <message>
        <source>Run Vaultex when you log in</source>
        <translation>Vaultex bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Add container to startup list</source>
        <translation>Container zur Autostart-Liste hinzufügen</translation>
    </message>
    <message>
        <source>Remove container from startup list</source>
        <translation>Container aus der Autostart-Liste entfernen</translation>
    </message>
    <message>
        <source>Remove all containers from startup list</source>
        <translation>Alle Container aus der Autostart-Liste entfernen</translation>
    </message>
    <message>
        <source>Startup list. Contains containers that will be mounted automatically when you log in</source>
        <translation>Autostart-Liste. Enthält die Container, die bei der Anmeldung automatisch eingehängt werden</translation>
    </message>
    <message>
        <source>Use security keyfiles to add more protection to containers</source>
        <translation>Schlüsseldateien verwenden, um Container zusätzlich zu schützen</translation>
    </message>
    <message>
        <source>Disable checking of weak passwords</source>
        <translation>Prüfung schwacher Passwörter abschalten</translation>
    </message>
    <message>
        <source>Automatically unmount containers when user is inactive</source>
        <translation>Container bei Inaktivität automatisch aushängen</translation>
    </message>
    <message>
        <source>Enable hot key to unmount all containers</source>
        <translation>Tastenkürzel zum Aushängen aller Container einschalten</translation>
    </message>
    <message>
        <source>Assign hot key combination to unmount all containers</source>
        <translation>Tastenkombination zum Aushängen aller Container festlegen</translation>
    </message>
    <message>
        <source>Enable hot key to unmount all containers forcibly</source>
        <translation>Tastenkürzel zum erzwungenen Aushängen aller Container einschalten</translation>
    </message>
    <message>
        <source>Assign hot key combination to unmount all containers forcibly</source>
        <translation>Tastenkombination zum erzwungenen Aushängen aller Container festlegen</translation>
    </message>
    <message>
        <source>Invalid auto unmount period</source>
        <translation>Ungültige Dauer für das automatische Aushängen</translation>
    </message>
    <message>
        <source>Global hot keys are not available in this session, so these keys do nothing until you log in to an X11 session.</source>
        <translation>Globale Tastenkürzel sind in dieser Sitzung nicht verfügbar; diese Tasten wirken erst in einer X11-Sitzung.</translation>
    </message>
    <message>
        <source>The settings could not be saved:
%1</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden:
%1</translation>
    </message>
    <message>
        <source>Vaultex container (*.vxc)</source>
        <translation>Vaultex-Container (*.vxc)</translation>
    </message>
    <message>
        <source>The file was encrypted to:
%1</source>
        <translation>Die Datei wurde verschlüsselt nach:
%1</translation>
    </message>
    <message>
        <source>The file was decrypted to:
%1</source>
        <translation>Die Datei wurde entschlüsselt nach:
%1</translation>
    </message>
</context>
</TS>
