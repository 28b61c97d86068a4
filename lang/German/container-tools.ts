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
</context>
</TS>
