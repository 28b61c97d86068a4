<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>vx</name>
    <message>
        <source>Manual key generation...</source>
        <translation>Manuelle Schlüsselerzeugung...</translation>
    </message>
    <message>
        <source>To generate key, please move mouse cursor over the rectangle and press left mouse button. When key will be generated, OK button will become active.</source>
        <translation>Um den Schlüssel zu erzeugen, bewegen Sie den Mauszeiger über das Rechteck und drücken Sie die linke Maustaste. Sobald der Schlüssel erzeugt ist, wird die Schaltfläche OK aktiv.</translation>
    </message>
    <message>
        <source>Key was successfuly generated. Press OK button</source>
        <translation>Der Schlüssel wurde erfolgreich erzeugt. Drücken Sie OK</translation>
    </message>
    <message>
        <source>Container header (*.hdr)</source>
        <translation>Container-Header (*.hdr)</translation>
    </message>
    <message>
        <source>Container path</source>
        <translation>Containerpfad</translation>
    </message>
    <message>
        <source>Security header path</source>
        <translation>Pfad des Sicherheits-Headers</translation>
    </message>
    <message>
        <source>Backup: select container</source>
        <translation>Sicherung: Container auswählen</translation>
    </message>
    <message>
        <source>Backup: select header</source>
        <translation>Sicherung: Header auswählen</translation>
    </message>
    <message>
        <source>Restore: select container</source>
        <translation>Wiederherstellung: Container auswählen</translation>
    </message>
    <message>
        <source>Restore: select header</source>
        <translation>Wiederherstellung: Header auswählen</translation>
    </message>
    <message>
        <source>Invalid container path</source>
        <translation>Ungültiger Containerpfad</translation>
    </message>
    <message>
        <source>Container is used. Please, unmount it and try again</source>
        <translation>Der Container wird verwendet. Bitte hängen Sie ihn aus und versuchen Sie es erneut</translation>
    </message>
    <message>
        <source>Invalid security header path</source>
        <translation>Ungültiger Pfad des Sicherheits-Headers</translation>
    </message>
    <message>
        <source>Can not open container</source>
        <translation>Container kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Can not create security header</source>
        <translation>Sicherheits-Header kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>Can not security header</source>
        <translation>Sicherheits-Header kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Can not write to container</source>
        <translation>In den Container kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>The security header file must be exactly 512 bytes long</source>
        <translation>Die Datei des Sicherheits-Headers muss genau 512 Byte lang sein</translation>
    </message>
    <message>
        <source>The container is shorter than its 512-byte security header</source>
        <translation>Der Container ist kürzer als sein 512 Byte langer Sicherheits-Header</translation>
    </message>
    <message>
        <source>It is strongly recommended to make a reserve copy of container before continue.
Replacement of container's security header may cause data loss.
Do you want to continue?</source>
        <translation>Es wird dringend empfohlen, vor dem Fortfahren eine Sicherungskopie des Containers anzulegen.
Das Ersetzen des Sicherheits-Headers kann zu Datenverlust führen.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolgreich</translation>
    </message>
    <message>
        <source>Container properties</source>
        <translation>Container-Eigenschaften</translation>
    </message>
    <message>
        <source>Container: %s</source>
        <translation>Container: %s</translation>
    </message>
    <message>
        <source>Default disk letter</source>
        <translation>Standard-Laufwerksbuchstabe</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Passwort ändern...</translation>
    </message>
    <message>
        <source>Encryption algorithm</source>
        <translation>Verschlüsselungsalgorithmus</translation>
    </message>
    <message>
        <source>First free letter</source>
        <translation>Erster freier Buchstabe</translation>
    </message>
    <message>
        <source> (busy)</source>
        <translation> (belegt)</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Meldung</translation>
    </message>
    <message>
        <source>Changes were successfuly saved</source>
        <translation>Die Änderungen wurden erfolgreich gespeichert</translation>
    </message>
    <message>
        <source>Error occured while saving changes</source>
        <translation>Beim Speichern der Änderungen ist ein Fehler aufgetreten</translation>
    </message>
    <message>
        <source>Password is incorrect</source>
        <translation>Das Passwort ist falsch</translation>
    </message>
    <message>
        <source>Container path is invalid</source>
        <translation>Der Containerpfad ist ungültig</translation>
    </message>
    <message>
        <source>Password you entered is already used in this container</source>
        <translation>Das eingegebene Passwort wird in diesem Container bereits verwendet</translation>
    </message>
    <message>
        <source>Changing cryptographic algorithm...</source>
        <translation>Kryptografischer Algorithmus wird geändert...</translation>
    </message>
    <message>
        <source>Can not decrypt container</source>
        <translation>Container kann nicht entschlüsselt werden</translation>
    </message>
    <message>
        <source>It is strongly recommended to make a reserve copy of container before continue.
Error while changing encryption algorithm may cause data loss.
Do you want to continue?</source>
        <translation>Es wird dringend empfohlen, vor dem Fortfahren eine Sicherungskopie des Containers anzulegen.
Ein Fehler beim Ändern des Verschlüsselungsalgorithmus kann zu Datenverlust führen.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>A change of this container's encryption algorithm was interrupted.
The container can not be used until the change is finished.
Do you want to finish it now?</source>
        <translation>Eine Änderung des Verschlüsselungsalgorithmus dieses Containers wurde unterbrochen.
Der Container kann erst verwendet werden, wenn die Änderung abgeschlossen ist.
Möchten Sie sie jetzt abschließen?</translation>
    </message>
    <message>
        <source>The change of the encryption algorithm was stopped.
It will be offered to finish it the next time the container is opened.</source>
        <translation>Die Änderung des Verschlüsselungsalgorithmus wurde angehalten.
Beim nächsten Öffnen des Containers wird angeboten, sie abzuschließen.</translation>
    </message>
    <message>
        <source>Can not read from container</source>
        <translation>Aus dem Container kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>The container file is shorter than its data area</source>
        <translation>Die Containerdatei ist kürzer als ihr Datenbereich</translation>
    </message>
    <message>
        <source>Can not write the journal of the algorithm change beside the container</source>
        <translation>Das Journal der Algorithmusänderung neben dem Container kann nicht geschrieben werden</translation>
    </message>
</context>
</TS>
