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
    <message>
        <source>Container creation wizard</source>
        <translation>Assistent zur Containererstellung</translation>
    </message>
    <message>
        <source>Container creation wizard - step 1 of 4 : Location</source>
        <translation>Assistent zur Containererstellung - Schritt 1 von 4 : Ort</translation>
    </message>
    <message>
        <source>Container creation wizard - step 2 of 4 : Security</source>
        <translation>Assistent zur Containererstellung - Schritt 2 von 4 : Sicherheit</translation>
    </message>
    <message>
        <source>Container creation wizard - step 3 of 4 : Options</source>
        <translation>Assistent zur Containererstellung - Schritt 3 von 4 : Optionen</translation>
    </message>
    <message>
        <source>Container creation wizard - step 4 of 4 : File system</source>
        <translation>Assistent zur Containererstellung - Schritt 4 von 4 : Dateisystem</translation>
    </message>
    <message>
        <source>File container</source>
        <translation>Dateicontainer</translation>
    </message>
    <message>
        <source>Hidden subcontainer</source>
        <translation>Versteckter Untercontainer</translation>
    </message>
    <message>
        <source>RAM container</source>
        <translation>RAM-Container</translation>
    </message>
    <message>
        <source>Container size, MB</source>
        <translation>Containergröße, MB</translation>
    </message>
    <message>
        <source>Path to container</source>
        <translation>Pfad zum Container</translation>
    </message>
    <message>
        <source>Type or select from drop down list container size, in MB
</source>
        <translation>Geben Sie die Containergröße in MB ein oder wählen Sie sie aus der Liste
</translation>
    </message>
    <message>
        <source>Press the button to specify container's path</source>
        <translation>Drücken Sie die Schaltfläche, um den Pfad des Containers anzugeben</translation>
    </message>
    <message>
        <source>Container, located in disk file</source>
        <translation>Container in einer Datei auf dem Datenträger</translation>
    </message>
    <message>
        <source>Subcontainer, located in existing container</source>
        <translation>Untercontainer in einem vorhandenen Container</translation>
    </message>
    <message>
        <source>Container, located in random access memory (RAM)</source>
        <translation>Container im Arbeitsspeicher (RAM)</translation>
    </message>
    <message>
        <source>Autogenerated</source>
        <translation>Automatisch erzeugt</translation>
    </message>
    <message>
        <source>Generated</source>
        <translation>Erzeugt</translation>
    </message>
    <message>
        <source>Generate manually...</source>
        <translation>Manuell erzeugen...</translation>
    </message>
    <message>
        <source>It is highly recommended to generate key manually. Autogenerated key may be weak</source>
        <translation>Es wird dringend empfohlen, den Schlüssel manuell zu erzeugen. Ein automatisch erzeugter Schlüssel kann schwach sein</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>Passwort bestätigen</translation>
    </message>
    <message>
        <source>Secret keyfile</source>
        <translation>Geheime Schlüsseldatei</translation>
    </message>
    <message>
        <source>Select cryptographic algorithm from drop down list</source>
        <translation>Wählen Sie den kryptografischen Algorithmus aus der Liste</translation>
    </message>
    <message>
        <source>Press button to generate security key manually</source>
        <translation>Drücken Sie die Schaltfläche, um den Sicherheitsschlüssel manuell zu erzeugen</translation>
    </message>
    <message>
        <source>Enter security password</source>
        <translation>Sicherheitspasswort eingeben</translation>
    </message>
    <message>
        <source>Confirm security password</source>
        <translation>Sicherheitspasswort bestätigen</translation>
    </message>
    <message>
        <source>Disk letter</source>
        <translation>Laufwerksbuchstabe</translation>
    </message>
    <message>
        <source>Fill with random data</source>
        <translation>Mit Zufallsdaten füllen</translation>
    </message>
    <message>
        <source>Mount after creation</source>
        <translation>Nach der Erstellung einhängen</translation>
    </message>
    <message>
        <source>Mount at startup</source>
        <translation>Bei der Anmeldung einhängen</translation>
    </message>
    <message>
        <source>Add to favorites list</source>
        <translation>Zur Favoritenliste hinzufügen</translation>
    </message>
    <message>
        <source>Select drive letter from drop down list</source>
        <translation>Wählen Sie den Laufwerksbuchstaben aus der Liste</translation>
    </message>
    <message>
        <source>Fill container with random data (Recommended option)</source>
        <translation>Container mit Zufallsdaten füllen (empfohlen)</translation>
    </message>
    <message>
        <source>Mount container after creation</source>
        <translation>Container nach der Erstellung einhängen</translation>
    </message>
    <message>
        <source>Mount container at login</source>
        <translation>Container bei der Anmeldung einhängen</translation>
    </message>
    <message>
        <source>Add container to favorites list</source>
        <translation>Container zur Favoritenliste hinzufügen</translation>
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
        <source>NTFS (Recommended)</source>
        <translation>NTFS (empfohlen)</translation>
    </message>
    <message>
        <source>Select file system from drop down list</source>
        <translation>Wählen Sie das Dateisystem aus der Liste</translation>
    </message>
    <message>
        <source>Specify volume label of container's virtual disk</source>
        <translation>Geben Sie die Datenträgerbezeichnung des virtuellen Laufwerks an</translation>
    </message>
    <message>
        <source>Container size is invalid</source>
        <translation>Die Containergröße ist ungültig</translation>
    </message>
    <message>
        <source>Container size is too large&#xd;
Please set another size or change container's location</source>
        <translation>Der Container ist zu groß&#xd;
Bitte wählen Sie eine andere Größe oder einen anderen Ort</translation>
    </message>
    <message>
        <source>Too big file size for destination disk file system</source>
        <translation>Die Datei ist für das Dateisystem des Ziels zu groß</translation>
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
        <source>Creating container...</source>
        <translation>Container wird erstellt...</translation>
    </message>
    <message>
        <source>Are you sure you want to cancel operation ?</source>
        <translation>Möchten Sie den Vorgang wirklich abbrechen?</translation>
    </message>
    <message>
        <source>Allocating container</source>
        <translation>Container wird angelegt</translation>
    </message>
    <message>
        <source>Filling container with random data</source>
        <translation>Container wird mit Zufallsdaten gefüllt</translation>
    </message>
    <message>
        <source>Mounting container</source>
        <translation>Container wird eingehängt</translation>
    </message>
    <message>
        <source>Formatting container</source>
        <translation>Container wird formatiert</translation>
    </message>
    <message>
        <source>Unmounting container</source>
        <translation>Container wird ausgehängt</translation>
    </message>
    <message>
        <source>Creating file container...</source>
        <translation>Dateicontainer wird erstellt...</translation>
    </message>
    <message>
        <source>Filling container with random data...</source>
        <translation>Container wird mit Zufallsdaten gefüllt...</translation>
    </message>
    <message>
        <source>Mounting container...</source>
        <translation>Container wird eingehängt...</translation>
    </message>
    <message>
        <source>Formatting container...</source>
        <translation>Container wird formatiert...</translation>
    </message>
    <message>
        <source>Unmounting container...</source>
        <translation>Container wird ausgehängt...</translation>
    </message>
    <message>
        <source>Creating file system structure</source>
        <translation>Dateisystemstruktur wird erstellt</translation>
    </message>
    <message>
        <source>Can not create container</source>
        <translation>Container kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>Can not format container</source>
        <translation>Container kann nicht formatiert werden</translation>
    </message>
    <message>
        <source>Error occured while mounting container&#xd;
%s</source>
        <translation>Beim Einhängen des Containers ist ein Fehler aufgetreten&#xd;
%s</translation>
    </message>
    <message>
        <source>Source container that you have selected&#xd;
for creating subcontainer is used.&#xd;
Please unmount it and try again</source>
        <translation>Der Quellcontainer, den Sie für den Untercontainer gewählt haben,&#xd;
wird gerade verwendet.&#xd;
Bitte hängen Sie ihn aus und versuchen Sie es erneut</translation>
    </message>
    <message>
        <source>Subcontainer path is invalid&#xd;
Please enter path of existing container</source>
        <translation>Der Pfad des Untercontainers ist ungültig&#xd;
Bitte geben Sie den Pfad eines vorhandenen Containers ein</translation>
    </message>
    <message>
        <source>Specify security keyfile to add extra protection to container
The specified keyfile will be required when container is being mounted</source>
        <translation>Geben Sie eine Sicherheits-Schlüsseldatei an, um den Container zusätzlich zu schützen
Die angegebene Schlüsseldatei wird beim Einhängen des Containers benötigt</translation>
    </message>
</context>
</TS>
