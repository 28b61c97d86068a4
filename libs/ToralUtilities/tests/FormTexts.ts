<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>MountForm</name>
    <message>
        <source>Mount as read only</source>
        <translation>Schreibgeschützt einbinden</translation>
    </message>
</context>
<context>
    <name>vx</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
