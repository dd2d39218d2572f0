<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>Credit</name>
    <message>
        <source>Leider keine Information verfügbar.</source>
        <translation>Sorry, no information available.</translation>
    </message>
    <message>
        <source>Ihr Druckkontingent beträgt:

%1</source>
        <translation>Your print credit is:

%1</translation>
    </message>
    <message>
        <source>Druckguthaben: keine Information verfügbar</source>
        <translation>Print credit: no information available</translation>
    </message>
    <message>
        <source>Druckguthaben ausreichend: %1</source>
        <translation>Print credit sufficient: %1</translation>
    </message>
    <message>
        <source>Druckguthaben gering: %1</source>
        <translation>Print credit low: %1</translation>
    </message>
    <message>
        <source>Druckguthaben ausgeschöpft: %1</source>
        <translation>Print credit used up: %1</translation>
    </message>
</context>
<context>
    <name>CreditNotices</name>
    <message>
        <source>Druckguthaben gering</source>
        <translation>Print credit low</translation>
    </message>
    <message>
        <source>Ihr Druckkontingent beträgt nur noch %1.</source>
        <translation>Your print credit is down to %1.</translation>
    </message>
    <message>
        <source>Druckguthaben ausgeschöpft</source>
        <translation>Print credit used up</translation>
    </message>
    <message>
        <source>Ihr Druckkontingent ist ausgeschöpft: %1.</source>
        <translation>Your print credit is used up: %1.</translation>
    </message>
    <message>
        <source>unbekannt</source>
        <translation>unknown</translation>
    </message>
</context>
<context>
    <name>DataEntryDialog</name>
    <message>
        <source>Bitte Daten eingeben</source>
        <translation>Please enter data</translation>
    </message>
    <message>
        <source>Der Druckserver bittet um diese Angaben. Die Eingabetaste oder OK sendet sie, so wie sie in den Feldern stehen.</source>
        <translation>The print server asks for these details. Return or OK sends them as they stand in the fields.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Die Angaben an den Druckserver senden</source>
        <translation>Send the details to the print server</translation>
    </message>
</context>
<context>
    <name>DesktopCallHandler</name>
    <message>
        <source>Nachricht des Druckservers</source>
        <translation>Message from the print server</translation>
    </message>
    <message>
        <source>Druckkosten bestätigen</source>
        <translation>Confirm the cost of printing</translation>
    </message>
</context>
<context>
    <name>InfoWindow</name>
    <message>
        <source>Bolvander: Ein Doppelklick zeigt das Druckguthaben, die rechte Maustaste öffnet das Menü.</source>
        <translation>Bolvander: a double click shows the print credit, the right mouse button opens the menu.</translation>
    </message>
    <message>
        <source>Druck</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Quota</source>
        <translation>Quota</translation>
    </message>
    <message>
        <source>Druckguthaben</source>
        <translation>Print credit</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Meldung von Bolvander</source>
        <translation>Message from Bolvander</translation>
    </message>
    <message>
        <source>Text der Meldung</source>
        <translation>Text of the message</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Rückfrage von Bolvander</source>
        <translation>Question from Bolvander</translation>
    </message>
    <message>
        <source>&amp;Ja</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>Den Auftrag drucken</source>
        <translation>Print the job</translation>
    </message>
    <message>
        <source>Ja druckt den Auftrag</source>
        <translation>Yes prints the job</translation>
    </message>
    <message>
        <source>&amp;Abbrechen</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>Den Auftrag nicht drucken</source>
        <translation>Do not print the job</translation>
    </message>
    <message>
        <source>Abbrechen druckt ihn nicht</source>
        <translation>Cancel does not print it</translation>
    </message>
    <message>
        <source>Ja, &amp;alle</source>
        <translation>Yes to &amp;all</translation>
    </message>
    <message>
        <source>Diesen und alle weiteren Aufträge ohne Rückfrage drucken, bis Bolvander endet</source>
        <translation>Print this job and all further jobs without asking, until Bolvander ends</translation>
    </message>
    <message>
        <source>Ja, alle druckt auch alle weiteren Aufträge ohne Rückfrage</source>
        <translation>Yes to all also prints all further jobs without asking</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TrayPresenter</name>
    <message>
        <source>Über Bolvander</source>
        <translation>About Bolvander</translation>
    </message>
    <message>
        <source>Desktop Info</source>
        <translation>Desktop Info</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>DruckQuota  OK</source>
        <translation>Print quota OK</translation>
    </message>
    <message>
        <source>DruckQuota Gering</source>
        <translation>Print quota low</translation>
    </message>
    <message>
        <source>DruckQuota  ausgeschöpft</source>
        <translation>Print quota used up</translation>
    </message>
    <message>
        <source>Arbeitet mit dem Druckquotafilter pknotify von CUPS zusammen.</source>
        <translation>Works together with the print quota filter pknotify of CUPS.</translation>
    </message>
    <message>
        <source>Die Message-Texte sollten wie im Auslieferungszustand der Zelbin lauten,</source>
        <translation>The message texts should read as the Zelbin ships them,</translation>
    </message>
    <message>
        <source>sonst ist die korrekte Angabe der Druckerquota nicht möglich.</source>
        <translation>otherwise the print quota cannot be shown correctly.</translation>
    </message>
    <message>
        <source>Lesen Sie die beigelegte Datei &quot;liesmich&quot;!</source>
        <translation>Read the enclosed file &quot;liesmich&quot; (in German)!</translation>
    </message>
</context>
</TS>
