<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>nelvo::AboutDialog</name>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>%1 logo</source>
        <translation>Logo von %1</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Website: &lt;a href=&apos;https://%1&apos;&gt;%1&lt;/a&gt;&lt;br&gt;WhatsApp: %2</source>
        <translation>Website: &lt;a href=&apos;https://%1&apos;&gt;%1&lt;/a&gt;&lt;br&gt;WhatsApp: %2</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Kontakt</translation>
    </message>
    <message>
        <source>Requires Windows 10 / Windows Server 2019 or later (64-bit).</source>
        <translation>Erfordert Windows 10 / Windows Server 2019 oder neuer (64 Bit).</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>nelvo::CopyPreview</name>
    <message>
        <source>What the preview shows</source>
        <translation>Was die Vorschau zeigt</translation>
    </message>
    <message>
        <source>Enter password...</source>
        <translation>Passwort eingeben...</translation>
    </message>
    <message>
        <source>Enter the copy&apos;s password</source>
        <translation>Passwort der Kopie eingeben</translation>
    </message>
    <message>
        <source>Pages of the copy</source>
        <translation>Seiten der Kopie</translation>
    </message>
    <message>
        <source>Selected page</source>
        <translation>Ausgewählte Seite</translation>
    </message>
    <message>
        <source>Page number</source>
        <translation>Seitenzahl</translation>
    </message>
    <message>
        <source>Select a processed file to see the pages of its copy here.</source>
        <translation>Wählen Sie eine bearbeitete Datei aus, um hier die Seiten ihrer Kopie zu sehen.</translation>
    </message>
    <message>
        <source>%1 of %2 pages came back</source>
        <translation>%1 von %2 Seiten sind zurück</translation>
    </message>
    <message>
        <source>%1 pages came back</source>
        <translation>%1 Seiten sind zurück</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 und %2 weitere</translation>
    </message>
    <message>
        <source>page %1 of %2 came back</source>
        <translation>Seite %1 von %2 ist zurück</translation>
    </message>
    <message>
        <source>page %1 came back</source>
        <translation>Seite %1 ist zurück</translation>
    </message>
    <message>
        <source>pages %1 of %2 came back</source>
        <translation>Seiten %1 von %2 sind zurück</translation>
    </message>
    <message>
        <source>pages %1 came back</source>
        <translation>Seiten %1 sind zurück</translation>
    </message>
    <message>
        <source>Protected by a password</source>
        <translation>Durch ein Passwort geschützt</translation>
    </message>
    <message>
        <source>That password is not right. The copy&apos;s password:</source>
        <translation>Dieses Passwort ist nicht richtig. Das Passwort der Kopie:</translation>
    </message>
    <message>
        <source>The copy&apos;s password (the damaged file&apos;s password):</source>
        <translation>Das Passwort der Kopie (das Passwort der beschädigten Datei):</translation>
    </message>
    <message>
        <source>The copy has no pages.</source>
        <translation>Die Kopie hat keine Seiten.</translation>
    </message>
    <message>
        <source>The preview cannot show this copy; open it in a PDF viewer to see it.</source>
        <translation>Die Vorschau kann diese Kopie nicht zeigen; öffnen Sie sie in einem PDF-Betrachter, um sie zu sehen.</translation>
    </message>
    <message>
        <source>The copy is no longer where it was saved.</source>
        <translation>Die Kopie liegt nicht mehr dort, wo sie gespeichert wurde.</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Seite %1 von %2</translation>
    </message>
</context>
<context>
    <name>nelvo::EntryActions</name>
    <message>
        <source>Open copy</source>
        <translation>Kopie öffnen</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
    <message>
        <source>Copy path</source>
        <translation>Pfad kopieren</translation>
    </message>
    <message>
        <source>No program to open &quot;%1&quot; was found.</source>
        <translation>Es wurde kein Programm gefunden, das „%1“ öffnet.</translation>
    </message>
    <message>
        <source>No program to show the folder &quot;%1&quot; was found.</source>
        <translation>Es wurde kein Programm gefunden, das den Ordner „%1“ anzeigt.</translation>
    </message>
</context>
<context>
    <name>nelvo::LogLines</name>
    <message>
        <source>Checking %1 file(s)...</source>
        <translation>Prüfe %1 Datei(en)...</translation>
    </message>
    <message>
        <source>Repairing %1 file(s)...</source>
        <translation>Repariere %1 Datei(en)...</translation>
    </message>
    <message>
        <source>Checking %1...</source>
        <translation>Prüfe %1...</translation>
    </message>
    <message>
        <source>Repairing %1...</source>
        <translation>Repariere %1...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
    <message>
        <source>({kept} of {total} pages)</source>
        <translation>({kept} von {total} Seiten)</translation>
    </message>
    <message>
        <source>Checked %1 file(s): %2 not damaged, %3 damaged, %4 cannot be repaired.</source>
        <translation>%1 Datei(en) geprüft: %2 nicht beschädigt, %3 beschädigt, %4 nicht reparierbar.</translation>
    </message>
    <message>
        <source>Checked %1 file(s): %2 not damaged, %3 damaged, %4 cannot be repaired, %5 not checked without a password.</source>
        <translation>%1 Datei(en) geprüft: %2 nicht beschädigt, %3 beschädigt, %4 nicht reparierbar, %5 ohne Passwort nicht geprüft.</translation>
    </message>
    <message>
        <source>Done. %1 of %2 file(s) repaired.</source>
        <translation>Fertig. %1 von %2 Datei(en) repariert.</translation>
    </message>
    <message>
        <source>Done. %1 of %2 file(s) repaired, %3 partly recovered.</source>
        <translation>Fertig. %1 von %2 Datei(en) repariert, %3 teilweise wiederhergestellt.</translation>
    </message>
    <message>
        <source>%1 file(s) not started.</source>
        <translation>%1 Datei(en) nicht begonnen.</translation>
    </message>
    <message>
        <source>No copy was written before the error.</source>
        <translation>Vor dem Fehler wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>Copies written before the error: %1.</source>
        <translation>Vor dem Fehler geschriebene Kopien: %1.</translation>
    </message>
</context>
<context>
    <name>nelvo::OutcomeText</name>
    <message>
        <source>Repaired</source>
        <translation>Repariert</translation>
    </message>
    <message>
        <source>Partly recovered</source>
        <translation>Teilweise gerettet</translation>
    </message>
    <message>
        <source>Not repaired</source>
        <translation>Nicht repariert</translation>
    </message>
    <message>
        <source>Notes:</source>
        <translation>Hinweise:</translation>
    </message>
    <message>
        <source>Pages kept: %1 of %2</source>
        <translation>Erhaltene Seiten: %1 von %2</translation>
    </message>
    <message>
        <source>Pages lost: %1</source>
        <translation>Verlorene Seiten: %1</translation>
    </message>
    <message>
        <source>Copy: %1</source>
        <translation>Kopie: %1</translation>
    </message>
    <message>
        <source>Saved in: %1</source>
        <translation>Gespeichert in: %1</translation>
    </message>
    <message>
        <source>No copy was written.</source>
        <translation>Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Eingabe: %1</translation>
    </message>
    <message>
        <source>%1: did not match the damaged file already</source>
        <translation>%1: passte schon zur beschädigten Datei nicht</translation>
    </message>
    <message>
        <source>%1: no longer matches in the copy</source>
        <translation>%1: passt in der Kopie nicht mehr</translation>
    </message>
    <message>
        <source>%1: matches in the copy</source>
        <translation>%1: passt in der Kopie</translation>
    </message>
    <message>
        <source>%1: its byte ranges are kept; its digest was not checked</source>
        <translation>%1: ihre Bytebereiche bleiben erhalten; ihre Prüfsumme wurde nicht geprüft</translation>
    </message>
    <message>
        <source>Signatures:</source>
        <translation>Signaturen:</translation>
    </message>
    <message>
        <source>Timestamp %1</source>
        <translation>Zeitstempel %1</translation>
    </message>
    <message>
        <source>Signature %1</source>
        <translation>Signatur %1</translation>
    </message>
    <message>
        <source>field %1</source>
        <translation>Feld %1</translation>
    </message>
    <message>
        <source>signed by %1</source>
        <translation>signiert von %1</translation>
    </message>
    <message>
        <source>Not damaged</source>
        <translation>Nicht beschädigt</translation>
    </message>
    <message>
        <source>Damaged</source>
        <translation>Beschädigt</translation>
    </message>
    <message>
        <source>Cannot be repaired</source>
        <translation>Nicht reparierbar</translation>
    </message>
    <message>
        <source>Not checked</source>
        <translation>Nicht geprüft</translation>
    </message>
</context>
<context>
    <name>nelvo::PasswordDialog</name>
    <message>
        <source>Password needed</source>
        <translation>Passwort erforderlich</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is protected by a password. Type it to repair the file.</source>
        <translation>„%1“ ist durch ein Passwort geschützt. Geben Sie es ein, um die Datei zu reparieren.</translation>
    </message>
    <message>
        <source>The password given was not right. Try again.</source>
        <translation>Das eingegebene Passwort war nicht richtig. Versuchen Sie es noch einmal.</translation>
    </message>
    <message>
        <source>Use it for the remaining files of this batch</source>
        <translation>Für die übrigen Dateien dieses Durchgangs verwenden</translation>
    </message>
    <message>
        <source>Repair with password</source>
        <translation>Mit Passwort reparieren</translation>
    </message>
    <message>
        <source>Skip this file</source>
        <translation>Diese Datei überspringen</translation>
    </message>
</context>
<context>
    <name>nelvo::PdfRepairPanel</name>
    <message>
        <source>Fixes PDFs that won&apos;t open because their cross-reference (xref) table or trailer is missing, truncated, or corrupted -- while the actual page content is usually still intact. Rebuilds the index from scratch by scanning the whole file for real objects. No reference file needed.&lt;br&gt;&lt;b&gt;Can&apos;t fix:&lt;/b&gt; a PDF whose actual object content (not just the index to it) is missing or corrupted -- e.g. a download that was cut off mid-object.</source>
        <translation>Repariert PDFs, die sich nicht öffnen lassen, weil ihre Querverweistabelle (xref) oder ihr Trailer fehlt, abgeschnitten oder beschädigt ist -- während der eigentliche Seiteninhalt meist noch erhalten ist. Baut den Index neu auf, indem die ganze Datei nach echten Objekten durchsucht wird. Keine Vergleichsdatei nötig.&lt;br&gt;&lt;b&gt;Nicht reparierbar:&lt;/b&gt; ein PDF, dessen eigentlicher Objektinhalt (nicht nur der Index dazu) fehlt oder beschädigt ist -- z. B. ein Download, der mitten in einem Objekt abgebrochen ist.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; holds no files ending in .pdf.</source>
        <translation>Der Ordner „%1“ enthält keine Dateien mit der Endung .pdf.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a full path, so where the copies went would depend on the folder the program was started from. Choose the output folder with Browse... or type its full path (a leading ~ stands for your home folder).</source>
        <translation>„%1“ ist kein vollständiger Pfad; wohin die Kopien kämen, hinge also vom Ordner ab, in dem das Programm gestartet wurde. Wählen Sie den Ausgabeordner mit Durchsuchen... oder geben Sie seinen vollständigen Pfad ein (ein ~ am Anfang steht für Ihren persönlichen Ordner).</translation>
    </message>
    <message>
        <source>No program to show the folder &quot;%1&quot; was found.</source>
        <translation>Es wurde kein Programm gefunden, das den Ordner „%1“ anzeigt.</translation>
    </message>
    <message>
        <source>Output folder: %1</source>
        <translation>Ausgabeordner: %1</translation>
    </message>
    <message>
        <source>%1 -- saved as %2</source>
        <translation>%1 -- gespeichert als %2</translation>
    </message>
    <message>
        <source>Checking %1...</source>
        <translation>Prüfe %1...</translation>
    </message>
    <message>
        <source>Repairing %1...</source>
        <translation>Repariere %1...</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Ersetzt:</translation>
    </message>
    <message>
        <source>Read-only, never replaced:</source>
        <translation>Schreibgeschützt, werden nie ersetzt:</translation>
    </message>
    <message>
        <source>Replace existing files?</source>
        <translation>Vorhandene Dateien ersetzen?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Keep both</source>
        <translation>Beide behalten</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>PDF repair</source>
        <translation>PDF-Reparatur</translation>
    </message>
    <message>
        <source>About this tool</source>
        <translation>Über dieses Werkzeug</translation>
    </message>
    <message>
        <source>Corrupted PDF(s):</source>
        <translation>Beschädigte PDF(s):</translation>
    </message>
    <message>
        <source>Add file(s)...</source>
        <translation>Datei(en) hinzufügen...</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Add folder...</source>
        <translation>Ordner hinzufügen...</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Remove selected</source>
        <translation>Auswahl entfernen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Corrupted PDF files</source>
        <translation>Beschädigte PDF-Dateien</translation>
    </message>
    <message>
        <source>Details of the selected file</source>
        <translation>Details der ausgewählten Datei</translation>
    </message>
    <message>
        <source>Select a file that has been processed to see its outcome.</source>
        <translation>Wählen Sie eine bearbeitete Datei aus, um ihr Ergebnis zu sehen.</translation>
    </message>
    <message>
        <source>Save to:</source>
        <translation>Speichern in:</translation>
    </message>
    <message>
        <source>Select an output folder for the repaired copies...</source>
        <translation>Wählen Sie einen Ausgabeordner für die reparierten Kopien...</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Ausgabeordner</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message>
        <source>Browse for the output folder</source>
        <translation>Ausgabeordner suchen</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Reparieren</translation>
    </message>
    <message>
        <source>Check only</source>
        <translation>Nur prüfen</translation>
    </message>
    <message>
        <source>Tells for each file whether it is damaged and what a repair would keep, without writing anything.</source>
        <translation>Sagt für jede Datei, ob sie beschädigt ist und was eine Reparatur erhalten würde, ohne etwas zu schreiben.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <source>Open the output folder</source>
        <translation>Ausgabeordner öffnen</translation>
    </message>
    <message>
        <source>Save report...</source>
        <translation>Bericht speichern...</translation>
    </message>
    <message>
        <source>Save the batch&apos;s report</source>
        <translation>Bericht des Durchgangs speichern</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>File under way</source>
        <translation>Datei in Arbeit</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Select corrupted PDF(s)</source>
        <translation>Beschädigte PDF(s) auswählen</translation>
    </message>
    <message>
        <source>PDF files (*.pdf);;All files (*.*)</source>
        <translation>PDF-Dateien (*.pdf);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Select a folder of corrupted PDFs</source>
        <translation>Ordner mit beschädigten PDFs auswählen</translation>
    </message>
    <message>
        <source>Select an output folder</source>
        <translation>Ausgabeordner auswählen</translation>
    </message>
    <message>
        <source>Missing info</source>
        <translation>Angaben fehlen</translation>
    </message>
    <message>
        <source>Add at least one corrupted PDF to repair.</source>
        <translation>Fügen Sie mindestens ein beschädigtes PDF zum Reparieren hinzu.</translation>
    </message>
    <message>
        <source>Choose an output folder for the repaired copies.</source>
        <translation>Wählen Sie einen Ausgabeordner für die reparierten Kopien.</translation>
    </message>
    <message>
        <source>Cannot open the folder</source>
        <translation>Ordner kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Cannot add folder</source>
        <translation>Ordner kann nicht hinzugefügt werden</translation>
    </message>
    <message>
        <source>No PDF files</source>
        <translation>Keine PDF-Dateien</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Textdateien (*.txt)</translation>
    </message>
    <message>
        <source>JSON Lines files (*.jsonl *.json)</source>
        <translation>JSON-Lines-Dateien (*.jsonl *.json)</translation>
    </message>
    <message>
        <source>Select where to save the report</source>
        <translation>Speicherort für den Bericht auswählen</translation>
    </message>
    <message>
        <source>Report not saved</source>
        <translation>Bericht nicht gespeichert</translation>
    </message>
    <message>
        <source>The report could not be saved to &quot;%1&quot;: %2</source>
        <translation>Der Bericht konnte nicht unter „%1“ gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Batch under way</source>
        <translation>Durchgang läuft</translation>
    </message>
    <message>
        <source>The files are still being processed. Stop after the file under way, or keep working? The window closes when the batch has ended.</source>
        <translation>Die Dateien werden noch bearbeitet. Nach der laufenden Datei anhalten oder weiterarbeiten? Das Fenster schließt sich, sobald der Durchgang beendet ist.</translation>
    </message>
    <message>
        <source>Stop after this file</source>
        <translation>Nach dieser Datei anhalten</translation>
    </message>
    <message>
        <source>Keep working</source>
        <translation>Weiterarbeiten</translation>
    </message>
</context>
<context>
    <name>nelvo::StandaloneMainWindow</name>
    <message>
        <source>%1 logo</source>
        <translation>Logo von %1</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>About %1 (F1)</source>
        <translation>Über %1 (F1)</translation>
    </message>
</context>
<context>
    <name>nelvo::messages</name>
    <message>
        <source>Rebuilt the cross-reference table from {objects} object(s) found in the file, using object {root} as the document root.</source>
        <translation>Die Querverweistabelle wurde aus {objects} in der Datei gefundenen Objekt(en) neu aufgebaut, mit Objekt {root} als Wurzel des Dokuments.</translation>
    </message>
    <message>
        <source>Rebuilt the cross-reference stream from {objects} object(s) found in the file, {packed} of them inside object streams, using object {root} as the document root.</source>
        <translation>Der Querverweis-Stream wurde aus {objects} in der Datei gefundenen Objekt(en) neu aufgebaut, {packed} davon in Objekt-Streams, mit Objekt {root} als Wurzel des Dokuments.</translation>
    </message>
    <message>
        <source>This file&apos;s &quot;%PDF-&quot; header was also missing or corrupted -- added a standard one back, since the objects found start well past where a real header would have been (a common ransomware pattern: only the first part of the file gets encrypted).</source>
        <translation>Auch der Kopf „%PDF-“ dieser Datei fehlte oder war beschädigt -- ein üblicher Kopf wurde wieder vorangestellt, da die gefundenen Objekte weit hinter der Stelle beginnen, an der ein echter Kopf gestanden hätte (ein häufiges Muster von Erpressersoftware: nur der erste Teil der Datei wird verschlüsselt).</translation>
    </message>
    <message>
        <source>Mended {mended} object(s) with new definitions after the original bytes (a stream&apos;s length, a missing &quot;endobj&quot;, a repeated key, or a page tree that listed a page twice or miscounted its pages).</source>
        <translation>{mended} Objekt(e) wurden mit neuen Definitionen nach den ursprünglichen Bytes ausgebessert (die Länge eines Streams, ein fehlendes „endobj“, ein doppelter Schlüssel oder ein Seitenbaum, der eine Seite zweimal aufführte oder seine Seiten falsch zählte).</translation>
    </message>
    <message>
        <source>Left out {left_out} object(s) numbered above 8,388,607, the highest a PDF may use: they are damaged data, not part of the document.</source>
        <translation>{left_out} Objekt(e) mit Nummern über 8.388.607, der höchsten, die ein PDF verwenden darf, wurden weggelassen: Sie sind beschädigte Daten, kein Teil des Dokuments.</translation>
    </message>
    <message>
        <source>The file is cut off: recovered {kept} of its {total} pages; the other {lost_pages} are lost.</source>
        <translation>Die Datei ist abgeschnitten: {kept} ihrer {total} Seiten wurden gerettet; die übrigen {lost_pages} sind verloren.</translation>
    </message>
    <message>
        <source>The file is cut off: recovered {kept} whole page(s); the rest of the document is lost.</source>
        <translation>Die Datei ist abgeschnitten: {kept} vollständige Seite(n) wurden gerettet; der Rest des Dokuments ist verloren.</translation>
    </message>
    <message>
        <source>The file is damaged inside its objects: recovered {kept} of its {total} pages; the other {lost_pages} are lost.</source>
        <translation>Die Datei ist in ihren Objekten beschädigt: {kept} ihrer {total} Seiten wurden gerettet; die übrigen {lost_pages} sind verloren.</translation>
    </message>
    <message>
        <source>The file is damaged inside its objects: recovered {kept} whole page(s); the rest of the document is lost.</source>
        <translation>Die Datei ist in ihren Objekten beschädigt: {kept} vollständige Seite(n) wurden gerettet; der Rest des Dokuments ist verloren.</translation>
    </message>
    <message>
        <source>Objects of the file are missing: recovered {kept} of its {total} pages; the other {lost_pages} are lost.</source>
        <translation>Objekte der Datei fehlen: {kept} ihrer {total} Seiten wurden gerettet; die übrigen {lost_pages} sind verloren.</translation>
    </message>
    <message>
        <source>Objects of the file are missing: recovered {kept} whole page(s); the rest of the document is lost.</source>
        <translation>Objekte der Datei fehlen: {kept} vollständige Seite(n) wurden gerettet; der Rest des Dokuments ist verloren.</translation>
    </message>
    <message>
        <source>The file is cut off inside its last update: {changed} object(s) changed there are lost, and the copy shows them as they were before that update.</source>
        <translation>Die Datei ist innerhalb ihrer letzten Änderung abgeschnitten: {changed} dort geänderte(s) Objekt(e) sind verloren, und die Kopie zeigt sie so, wie sie vor dieser Änderung waren.</translation>
    </message>
    <message>
        <source>Page {page} of {total} draws with data that are damaged (object {object}), so it was left out.</source>
        <translation>Seite {page} von {total} verwendet beschädigte Daten (Objekt {object}) und wurde daher weggelassen.</translation>
    </message>
    <message>
        <source>{lost_pages} of the {total} pages draw with data that are damaged (object {object} and others), so they were left out; the first is page {page}.</source>
        <translation>{lost_pages} der {total} Seiten verwenden beschädigte Daten (Objekt {object} und weitere) und wurden daher weggelassen; die erste ist Seite {page}.</translation>
    </message>
    <message>
        <source>Pages that draw with damaged data (object {object} among them) were left out; {kept} whole page(s) were kept.</source>
        <translation>Seiten, die beschädigte Daten verwenden (darunter Objekt {object}), wurden weggelassen; {kept} vollständige Seite(n) blieben erhalten.</translation>
    </message>
    <message>
        <source>Object {object} is nested deeper than this program reads (more than {bound} levels), so the page(s) that need it were left out; {kept} whole page(s) were kept.</source>
        <translation>Objekt {object} ist tiefer verschachtelt, als dieses Programm liest (mehr als {bound} Ebenen), daher wurden die Seite(n), die es brauchen, weggelassen; {kept} vollständige Seite(n) blieben erhalten.</translation>
    </message>
    <message>
        <source>Object {object} is larger than this program reads (more than {bound} values in one object), so the page(s) that need it were left out; {kept} whole page(s) were kept.</source>
        <translation>Objekt {object} ist größer, als dieses Programm liest (mehr als {bound} Werte in einem Objekt), daher wurden die Seite(n), die es brauchen, weggelassen; {kept} vollständige Seite(n) blieben erhalten.</translation>
    </message>
    <message>
        <source>Object {object} is nested deeper than this program reads (more than {bound} levels), and the pages need it. No copy was written.</source>
        <translation>Objekt {object} ist tiefer verschachtelt, als dieses Programm liest (mehr als {bound} Ebenen), und die Seiten brauchen es. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>Object {object} is larger than this program reads (more than {bound} values in one object), and the pages need it. No copy was written.</source>
        <translation>Objekt {object} ist größer, als dieses Programm liest (mehr als {bound} Werte in einem Objekt), und die Seiten brauchen es. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The document&apos;s page tree loops back on itself; the copy&apos;s page tree ends the loop where it closes, as readers do, and keeps every page listed before it.</source>
        <translation>Der Seitenbaum des Dokuments führt in einer Schleife auf sich selbst zurück; der Seitenbaum der Kopie beendet die Schleife dort, wo sie sich schließt, wie es Lesegeräte tun, und behält jede Seite, die davor aufgeführt ist.</translation>
    </message>
    <message>
        <source>The document has no pages.</source>
        <translation>Das Dokument hat keine Seiten.</translation>
    </message>
    <message>
        <source>The fonts and images its pages use were stored at the end of the file, which is missing.</source>
        <translation>Die Schriften und Bilder, die seine Seiten verwenden, lagen am Ende der Datei, und das fehlt.</translation>
    </message>
    <message>
        <source>This file is protected by a password, so the data that its pages draw with could not be checked.</source>
        <translation>Diese Datei ist durch ein Passwort geschützt, daher konnten die Daten, die ihre Seiten verwenden, nicht geprüft werden.</translation>
    </message>
    <message>
        <source>The file is damaged inside its stream data: {missing} object(s) that its pages draw with do not decode (object {object} among them), so its pages cannot be shown as they were. No copy was written.</source>
        <translation>Die Datei ist in ihren Stream-Daten beschädigt: {missing} Objekt(e), die ihre Seiten verwenden, lassen sich nicht dekodieren (darunter Objekt {object}), daher können ihre Seiten nicht so gezeigt werden, wie sie waren. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>No PDF objects (&quot;N G obj&quot;) found anywhere in this file -- the actual content, not just the index to it, appears to be missing or unrecognizable.</source>
        <translation>In dieser Datei wurden nirgends PDF-Objekte („N G obj“) gefunden -- der eigentliche Inhalt, nicht nur der Index dazu, scheint zu fehlen oder ist nicht erkennbar.</translation>
    </message>
    <message>
        <source>Found {objects} object(s), but some carry a number above 8,388,607, the highest a PDF may use -- that is damaged data rather than real objects, so no copy was written.</source>
        <translation>{objects} Objekt(e) gefunden, aber einige tragen eine Nummer über 8.388.607, der höchsten, die ein PDF verwenden darf -- das sind beschädigte Daten statt echter Objekte, daher wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>Found {objects} object(s), but no document catalog (&quot;/Type /Catalog&quot;) among them, and the existing trailer (if any) doesn&apos;t point to a usable one -- can&apos;t build a valid trailer without knowing where the document&apos;s root object is.</source>
        <translation>{objects} Objekt(e) gefunden, aber kein Dokumentkatalog („/Type /Catalog“) darunter, und der vorhandene Trailer (falls es einen gibt) verweist auf keinen brauchbaren -- ohne zu wissen, wo das Wurzelobjekt des Dokuments liegt, lässt sich kein gültiger Trailer bauen.</translation>
    </message>
    <message>
        <source>Every object number up to 8,388,607, the highest a PDF may use, is taken, so the new cross-reference stream has none left -- no copy was written.</source>
        <translation>Jede Objektnummer bis 8.388.607, der höchsten, die ein PDF verwenden darf, ist vergeben, daher bleibt für den neuen Querverweis-Stream keine übrig -- es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>This file keeps objects in compressed object streams (&quot;/Type /ObjStm&quot;), and one of them is damaged or in a form this program cannot read -- the objects inside it cannot be listed, so no copy was written.</source>
        <translation>Diese Datei hält Objekte in komprimierten Objekt-Streams („/Type /ObjStm“), und einer davon ist beschädigt oder in einer Form, die dieses Programm nicht lesen kann -- die Objekte darin lassen sich nicht auflisten, daher wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>This file is encrypted and keeps objects in compressed object streams (&quot;/Type /ObjStm&quot;), which cannot be read without its key -- no copy was written.</source>
        <translation>Diese Datei ist verschlüsselt und hält Objekte in komprimierten Objekt-Streams („/Type /ObjStm“), die sich ohne ihren Schlüssel nicht lesen lassen -- es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>This file is protected by a password. The objects it keeps in compressed object streams (&quot;/Type /ObjStm&quot;) cannot be read without it, so repair it again and give its password when it is asked for. No copy was written.</source>
        <translation>Diese Datei ist durch ein Passwort geschützt. Die Objekte, die sie in komprimierten Objekt-Streams („/Type /ObjStm“) hält, lassen sich ohne das Passwort nicht lesen; reparieren Sie sie daher erneut und geben Sie ihr Passwort ein, wenn danach gefragt wird. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The password is not right.</source>
        <translation>Das Passwort ist nicht richtig.</translation>
    </message>
    <message>
        <source>This file is encrypted by the security handler &quot;{handler}&quot; (for the certificates of its recipients, not with a password), which this program cannot open. No copy was written.</source>
        <translation>Diese Datei ist mit dem Sicherheitsverfahren „{handler}“ verschlüsselt (für die Zertifikate ihrer Empfänger, nicht mit einem Passwort), das dieses Programm nicht öffnen kann. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>This file is encrypted, and the trailer that holds its key information (/Encrypt and /ID) is lost -- a rebuilt copy could not be opened, so no copy was written.</source>
        <translation>Diese Datei ist verschlüsselt, und der Trailer mit ihren Schlüsselangaben (/Encrypt und /ID) ist verloren -- eine neu aufgebaute Kopie ließe sich nicht öffnen, daher wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>This file is too large for a classic cross-reference table: an object&apos;s offset would need more than ten digits -- no copy was written.</source>
        <translation>Diese Datei ist zu groß für eine klassische Querverweistabelle: Die Position eines Objekts bräuchte mehr als zehn Ziffern -- es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>This file is larger than this program reads: it holds {size} bytes, and files of up to 256 TiB are read -- no copy was written.</source>
        <translation>Diese Datei ist größer, als dieses Programm liest: Sie umfasst {size} Bytes, gelesen werden Dateien bis 256 TiB -- es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The file is cut off: {missing} object(s) that its pages need are not in it, so its pages cannot be shown as they were. No copy was written.</source>
        <translation>Die Datei ist abgeschnitten: {missing} Objekt(e), die ihre Seiten brauchen, sind nicht darin, daher können ihre Seiten nicht so gezeigt werden, wie sie waren. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The file is damaged inside its objects: {missing} object(s) that its pages need are missing or unreadable, so its pages cannot be shown as they were. No copy was written.</source>
        <translation>Die Datei ist in ihren Objekten beschädigt: {missing} Objekt(e), die ihre Seiten brauchen, fehlen oder sind unlesbar, daher können ihre Seiten nicht so gezeigt werden, wie sie waren. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The file lacks {missing} object(s) that its pages need, so its pages cannot be shown as they were. No copy was written.</source>
        <translation>Der Datei fehlen {missing} Objekt(e), die ihre Seiten brauchen, daher können ihre Seiten nicht so gezeigt werden, wie sie waren. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The document&apos;s catalog names no page tree that can be read, so no reader could show its pages. No copy was written.</source>
        <translation>Der Katalog des Dokuments nennt keinen lesbaren Seitenbaum, daher könnte kein Lesegerät seine Seiten zeigen. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The document&apos;s page tree could not be made anew with every page it lists, so its pages cannot be listed. No copy was written.</source>
        <translation>Der Seitenbaum des Dokuments ließ sich nicht mit allen Seiten, die er aufführt, neu bilden, daher lassen sich seine Seiten nicht auflisten. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The document&apos;s page tree is nested deeper than any real one -- it is damaged, so its pages cannot be listed. No copy was written.</source>
        <translation>Der Seitenbaum des Dokuments ist tiefer verschachtelt als jeder echte -- er ist beschädigt, daher lassen sich seine Seiten nicht auflisten. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The document&apos;s page tree lists its pages and branches over and over, more often than any real document does -- it is damaged or made to stall readers, so no copy was written.</source>
        <translation>Der Seitenbaum des Dokuments führt seine Seiten und Zweige immer wieder auf, öfter als jedes echte Dokument -- er ist beschädigt oder soll Lesegeräte lahmlegen, daher wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The document&apos;s page tree must be made anew (it lists a page twice, loops or miscounts its pages), and in this encrypted file that needs its key, which this program cannot derive without its password -- no copy was written.</source>
        <translation>Der Seitenbaum des Dokuments muss neu gebildet werden (er führt eine Seite zweimal auf, bildet eine Schleife oder zählt seine Seiten falsch), und in dieser verschlüsselten Datei braucht das ihren Schlüssel, den dieses Programm ohne ihr Passwort nicht ableiten kann -- es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The document&apos;s page tree holds no pages, so there is nothing a reader could show. No copy was written.</source>
        <translation>Der Seitenbaum des Dokuments enthält keine Seiten, daher gibt es nichts, was ein Lesegerät zeigen könnte. Es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>The output path names the input file itself -- the input is only ever read, so choose another output folder for the repaired copy.</source>
        <translation>Der Ausgabepfad nennt die Eingabedatei selbst -- die Eingabe wird nur gelesen, wählen Sie daher einen anderen Ausgabeordner für die reparierte Kopie.</translation>
    </message>
    <message>
        <source>A read-only file named &quot;{name}&quot; is already in the output folder, and a read-only file is never replaced -- no copy was written; move that file away or choose another output folder.</source>
        <translation>Im Ausgabeordner liegt bereits eine schreibgeschützte Datei namens „{name}“, und eine schreibgeschützte Datei wird nie ersetzt -- es wurde keine Kopie geschrieben; verschieben Sie diese Datei oder wählen Sie einen anderen Ausgabeordner.</translation>
    </message>
    <message>
        <source>This file is too large for the memory available: its {size} bytes could not be held at once -- no copy was written.</source>
        <translation>Diese Datei ist zu groß für den verfügbaren Speicher: Ihre {size} Bytes ließen sich nicht auf einmal halten -- es wurde keine Kopie geschrieben.</translation>
    </message>
    <message>
        <source>This file changed while it was being repaired -- another program wrote to it or put another file in its place -- so no copy was written; repair it again once nothing changes it any more.</source>
        <translation>Diese Datei hat sich während der Reparatur geändert -- ein anderes Programm hat in sie geschrieben oder eine andere Datei an ihre Stelle gesetzt --, daher wurde keine Kopie geschrieben; reparieren Sie sie erneut, sobald nichts sie mehr ändert.</translation>
    </message>
    <message>
        <source>Found {objects} object(s), {packed} of them inside object streams; using object {root} as the document root.</source>
        <translation>{objects} Objekt(e) gefunden, {packed} davon in Objekt-Streams; Objekt {root} ist die Wurzel des Dokuments.</translation>
    </message>
    <message>
        <source>Found {objects} object(s); using object {root} as the document root.</source>
        <translation>{objects} Objekt(e) gefunden; Objekt {root} ist die Wurzel des Dokuments.</translation>
    </message>
    <message>
        <source>The output folder already holds {read_only} read-only file(s) with the names of repaired copies, which are never replaced: those copies fail unless you keep both.</source>
        <translation>Der Ausgabeordner enthält bereits {read_only} schreibgeschützte Datei(en) mit den Namen reparierter Kopien, die nie ersetzt werden: Diese Kopien schlagen fehl, wenn Sie nicht beide behalten.</translation>
    </message>
    <message>
        <source>The output folder already holds {replaced} file(s) with the names of repaired copies; replacing them discards their content.</source>
        <translation>Der Ausgabeordner enthält bereits {replaced} Datei(en) mit den Namen reparierter Kopien; wenn Sie sie ersetzen, geht ihr Inhalt verloren.</translation>
    </message>
    <message>
        <source> It also holds {read_only} read-only file(s) with such names, which are never replaced: those copies fail unless you keep both.</source>
        <translation> Er enthält außerdem {read_only} schreibgeschützte Datei(en) mit solchen Namen, die nie ersetzt werden: Diese Kopien schlagen fehl, wenn Sie nicht beide behalten.</translation>
    </message>
    <message>
        <source> &quot;</source>
        <translation> „</translation>
    </message>
    <message>
        <source>&quot;: </source>
        <translation>“: </translation>
    </message>
    <message>
        <source>Cannot read</source>
        <translation>Fehler beim Lesen von</translation>
    </message>
    <message>
        <source>Cannot write</source>
        <translation>Fehler beim Schreiben von</translation>
    </message>
    <message>
        <source>Cannot create the folder</source>
        <translation>Fehler beim Anlegen des Ordners</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>es ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>it is not a regular file (a device, a pipe or a socket), so it is not read</source>
        <translation>es ist keine gewöhnliche Datei (ein Gerät, eine Pipe oder ein Socket), daher wird es nicht gelesen</translation>
    </message>
    <message>
        <source>the file could not be opened</source>
        <translation>die Datei konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>its size is unknown</source>
        <translation>ihre Größe ist unbekannt</translation>
    </message>
    <message>
        <source>the file could not be read</source>
        <translation>die Datei konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>a file of that name appeared there meanwhile, and it is not replaced</source>
        <translation>dort ist inzwischen eine Datei dieses Namens aufgetaucht, und sie wird nicht ersetzt</translation>
    </message>
    <message>
        <source>the file could not be created</source>
        <translation>die Datei konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>the copy could not be written</source>
        <translation>die Kopie konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>its permissions could not be set</source>
        <translation>ihre Berechtigungen konnten nicht gesetzt werden</translation>
    </message>
    <message>
        <source>the copy could not be flushed to the disk</source>
        <translation>die Kopie konnte nicht auf den Datenträger geschrieben werden</translation>
    </message>
    <message>
        <source>the drive {drive} does not exist</source>
        <translation>das Laufwerk {drive} gibt es nicht</translation>
    </message>
    <message>
        <source>{name} is a name that Windows keeps for a device, so no file can have it; rename the input and try again</source>
        <translation>{name} ist ein Name, den Windows für ein Gerät reserviert, daher kann keine Datei so heißen; benennen Sie die Eingabe um und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>the name is too long for Windows</source>
        <translation>der Name ist zu lang für Windows</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>die Datei ist schreibgeschützt</translation>
    </message>
    <message>
        <source>access is denied</source>
        <translation>der Zugriff wird verweigert</translation>
    </message>
    <message>
        <source>the folder does not exist</source>
        <translation>der Ordner existiert nicht</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>the disk is write-protected</source>
        <translation>der Datenträger ist schreibgeschützt</translation>
    </message>
    <message>
        <source>the drive is not ready</source>
        <translation>das Laufwerk ist nicht bereit</translation>
    </message>
    <message>
        <source>a file of that name is there already</source>
        <translation>dort gibt es bereits eine Datei dieses Namens</translation>
    </message>
    <message>
        <source>Cannot read this file: {reason}.</source>
        <translation>Diese Datei kann nicht gelesen werden: {reason}.</translation>
    </message>
    <message>
        <source>The other {matching} signature(s) still match: the copy keeps every byte they sign.</source>
        <translation>Die übrigen {matching} Signatur(en) stimmen noch: Die Kopie behält jedes Byte, das sie signieren.</translation>
    </message>
    <message>
        <source>The file carries 1 digital signature; the copy keeps every signed byte, and it still matches.</source>
        <translation>Die Datei trägt 1 digitale Signatur; die Kopie behält jedes signierte Byte, und sie stimmt noch.</translation>
    </message>
    <message>
        <source>The file carries {signatures} digital signatures; the copy keeps every signed byte, and they still match.</source>
        <translation>Die Datei trägt {signatures} digitale Signaturen; die Kopie behält jedes signierte Byte, und sie stimmen noch.</translation>
    </message>
    <message>
        <source>Signature {signature} and {other_broken} other(s) no longer match the file&apos;s bytes: the damage lies inside what they sign, and no repair can restore them.</source>
        <translation>Signatur {signature} und {other_broken} weitere stimmen nicht mehr mit den Bytes der Datei überein: Der Schaden liegt in dem, was sie signieren, und keine Reparatur kann sie wiederherstellen.</translation>
    </message>
    <message>
        <source>Signature {signature} (field {field}) and {other_broken} other(s) no longer match the file&apos;s bytes: the damage lies inside what they sign, and no repair can restore them.</source>
        <translation>Signatur {signature} (Feld {field}) und {other_broken} weitere stimmen nicht mehr mit den Bytes der Datei überein: Der Schaden liegt in dem, was sie signieren, und keine Reparatur kann sie wiederherstellen.</translation>
    </message>
    <message>
        <source>Signature {signature} no longer matches the file&apos;s bytes: the damage lies inside what it signs, and no repair can restore it.</source>
        <translation>Signatur {signature} stimmt nicht mehr mit den Bytes der Datei überein: Der Schaden liegt in dem, was sie signiert, und keine Reparatur kann sie wiederherstellen.</translation>
    </message>
    <message>
        <source>Signature {signature} (field {field}) no longer matches the file&apos;s bytes: the damage lies inside what it signs, and no repair can restore it.</source>
        <translation>Signatur {signature} (Feld {field}) stimmt nicht mehr mit den Bytes der Datei überein: Der Schaden liegt in dem, was sie signiert, und keine Reparatur kann sie wiederherstellen.</translation>
    </message>
    <message>
        <source>The file carries {signatures} digital signature(s), but the header put in front of it moves every byte they sign, so they no longer match the copy.</source>
        <translation>Die Datei trägt {signatures} digitale Signatur(en), aber der vorangestellte Kopf verschiebt jedes Byte, das sie signieren, daher stimmen sie mit der Kopie nicht mehr überein.</translation>
    </message>
    <message>
        <source>The copy keeps every byte that {unchecked} digital signature(s) of the file sign, and their byte ranges are whole; their digests were not checked.</source>
        <translation>Die Kopie behält jedes Byte, das {unchecked} digitale Signatur(en) der Datei signieren, und ihre Bytebereiche sind vollständig; ihre Prüfsummen wurden nicht geprüft.</translation>
    </message>
    <message>
        <source>Only whether the signed bytes still match was checked: whether a signer can be trusted is for the PDF viewer to decide.</source>
        <translation>Geprüft wurde nur, ob die signierten Bytes noch stimmen: Ob einem Unterzeichner zu trauen ist, entscheidet der PDF-Betrachter.</translation>
    </message>
    <message>
        <source>{after_signing} object(s) that the pages need were defined anew after the last signature, so viewers may show the document as changed since it was signed.</source>
        <translation>{after_signing} Objekt(e), die die Seiten brauchen, wurden nach der letzten Signatur neu definiert, daher zeigen Betrachter das Dokument womöglich als seit der Signatur geändert.</translation>
    </message>
    <message>
        <source>The file is not damaged; the copy holds the same document with a new table.</source>
        <translation>Die Datei ist nicht beschädigt; die Kopie enthält dasselbe Dokument mit einer neuen Tabelle.</translation>
    </message>
    <message>
        <source>The file is not damaged; the copy holds the same document, which has no pages.</source>
        <translation>Die Datei ist nicht beschädigt; die Kopie enthält dasselbe Dokument, das keine Seiten hat.</translation>
    </message>
    <message>
        <source>The file is not damaged; the copy holds the same document, with its one page.</source>
        <translation>Die Datei ist nicht beschädigt; die Kopie enthält dasselbe Dokument mit seiner einen Seite.</translation>
    </message>
    <message>
        <source>The file is not damaged; the copy holds the same document, with all {total} pages.</source>
        <translation>Die Datei ist nicht beschädigt; die Kopie enthält dasselbe Dokument mit allen {total} Seiten.</translation>
    </message>
    <message>
        <source>Repaired: the document is there.</source>
        <translation>Repariert: Das Dokument ist vorhanden.</translation>
    </message>
    <message>
        <source>Repaired: its one page is there.</source>
        <translation>Repariert: Seine eine Seite ist vorhanden.</translation>
    </message>
    <message>
        <source>Repaired: all {total} pages are there.</source>
        <translation>Repariert: Alle {total} Seiten sind vorhanden.</translation>
    </message>
    <message>
        <source>Repaired, but without the password the content of its pages could not be checked; repair it again with the password to be sure it is whole.</source>
        <translation>Repariert, aber ohne das Passwort konnte der Inhalt der Seiten nicht geprüft werden; reparieren Sie die Datei erneut mit dem Passwort, um sicher zu sein, dass sie vollständig ist.</translation>
    </message>
    <message>
        <source>Partly recovered: {kept} of {total} pages came back; the others are lost. If you have another copy of the file, try that one.</source>
        <translation>Teilweise wiederhergestellt: {kept} von {total} Seiten sind zurück; die anderen sind verloren. Wenn Sie eine andere Kopie der Datei haben, versuchen Sie es mit dieser.</translation>
    </message>
    <message>
        <source>Partly recovered: {kept} page(s) came back; the rest of the document is lost. If you have another copy of the file, try that one.</source>
        <translation>Teilweise wiederhergestellt: {kept} Seite(n) sind zurück; der Rest des Dokuments ist verloren. Wenn Sie eine andere Kopie der Datei haben, versuchen Sie es mit dieser.</translation>
    </message>
    <message>
        <source>Partly recovered: the last changes saved to the file are lost, and the copy shows it as it was before them.</source>
        <translation>Teilweise wiederhergestellt: Die zuletzt in der Datei gespeicherten Änderungen sind verloren; die Kopie zeigt sie so, wie sie davor war.</translation>
    </message>
    <message>
        <source>The file is empty (0 bytes).</source>
        <translation>Die Datei ist leer (0 Bytes).</translation>
    </message>
    <message>
        <source>This is not a PDF file: it holds no PDF objects.</source>
        <translation>Dies ist keine PDF-Datei: Sie enthält keine PDF-Objekte.</translation>
    </message>
    <message>
        <source>The end of the file is missing, as after an interrupted download; download it again if you can.</source>
        <translation>Das Ende der Datei fehlt, wie nach einem abgebrochenen Download; laden Sie sie nach Möglichkeit erneut herunter.</translation>
    </message>
    <message>
        <source>The file is damaged inside, so its pages cannot be shown as they were; if you have another copy of it, try that one.</source>
        <translation>Die Datei ist im Inneren beschädigt, daher können ihre Seiten nicht wie zuvor angezeigt werden; wenn Sie eine andere Kopie davon haben, versuchen Sie es mit dieser.</translation>
    </message>
    <message>
        <source>The part of the file that lists its pages is lost or damaged, so it cannot be repaired; if you have another copy of it, try that one.</source>
        <translation>Der Teil der Datei, der ihre Seiten aufführt, ist verloren oder beschädigt, daher kann sie nicht repariert werden; wenn Sie eine andere Kopie davon haben, versuchen Sie es mit dieser.</translation>
    </message>
    <message>
        <source>The document has no pages, so there is nothing to show.</source>
        <translation>Das Dokument hat keine Seiten, daher gibt es nichts anzuzeigen.</translation>
    </message>
    <message>
        <source>The file is larger or built in a stranger way than this program can repair.</source>
        <translation>Die Datei ist größer oder ungewöhnlicher aufgebaut, als dieses Programm reparieren kann.</translation>
    </message>
    <message>
        <source>The file is too large for the memory of this computer ({size} bytes); close other programs and try again.</source>
        <translation>Die Datei ist zu groß für den Arbeitsspeicher dieses Computers ({size} Bytes); schließen Sie andere Programme und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The file is protected by a password; repair it again and give the password when it is asked for.</source>
        <translation>Die Datei ist durch ein Passwort geschützt; reparieren Sie sie erneut und geben Sie das Passwort ein, wenn danach gefragt wird.</translation>
    </message>
    <message>
        <source>The password is not right; repair the file again with the right one.</source>
        <translation>Das Passwort ist nicht richtig; reparieren Sie die Datei erneut mit dem richtigen.</translation>
    </message>
    <message>
        <source>The file is protected by a password, and it was skipped; repair it again and give the password to repair it.</source>
        <translation>Die Datei ist durch ein Passwort geschützt und wurde übersprungen; reparieren Sie sie erneut und geben Sie das Passwort ein, um sie zu reparieren.</translation>
    </message>
    <message>
        <source>The file is locked (encrypted) in a way that this program cannot open, so it was not repaired.</source>
        <translation>Die Datei ist auf eine Weise gesperrt (verschlüsselt), die dieses Programm nicht öffnen kann, daher wurde sie nicht repariert.</translation>
    </message>
    <message>
        <source>The file is locked for the certificates of the people it was sent to, which this program cannot open, so it was not repaired.</source>
        <translation>Die Datei ist für die Zertifikate ihrer Empfänger gesperrt, die dieses Programm nicht öffnen kann, daher wurde sie nicht repariert.</translation>
    </message>
    <message>
        <source>The copy would replace the file itself; choose another output folder.</source>
        <translation>Die Kopie würde die Datei selbst ersetzen; wählen Sie einen anderen Ausgabeordner.</translation>
    </message>
    <message>
        <source>A read-only file named &quot;{name}&quot; is already in the output folder, so no copy was written; move that file away or choose another output folder.</source>
        <translation>Im Ausgabeordner liegt bereits eine schreibgeschützte Datei namens „{name}“, daher wurde keine Kopie geschrieben; verschieben Sie diese Datei oder wählen Sie einen anderen Ausgabeordner.</translation>
    </message>
    <message>
        <source>The file changed while it was being read; repair it again once no other program writes to it.</source>
        <translation>Die Datei hat sich beim Lesen geändert; reparieren Sie sie erneut, sobald kein anderes Programm mehr in sie schreibt.</translation>
    </message>
    <message>
        <source>The file could not be opened or read, so it was not repaired.</source>
        <translation>Die Datei konnte nicht geöffnet oder gelesen werden, daher wurde sie nicht repariert.</translation>
    </message>
    <message>
        <source>The file could not be repaired; its notes tell why.</source>
        <translation>Die Datei konnte nicht repariert werden; die Hinweise nennen den Grund.</translation>
    </message>
    <message>
        <source>The file is not damaged; the document has no pages.</source>
        <translation>Die Datei ist nicht beschädigt; das Dokument hat keine Seiten.</translation>
    </message>
    <message>
        <source>The file is not damaged (one page).</source>
        <translation>Die Datei ist nicht beschädigt (eine Seite).</translation>
    </message>
    <message>
        <source>The file is not damaged ({total} pages).</source>
        <translation>Die Datei ist nicht beschädigt ({total} Seiten).</translation>
    </message>
    <message>
        <source>A repair would keep its pages, but without the password their content could not be checked.</source>
        <translation>Eine Reparatur würde die Seiten erhalten, aber ohne das Passwort konnte ihr Inhalt nicht geprüft werden.</translation>
    </message>
    <message>
        <source>A repair would keep the document, which has no pages.</source>
        <translation>Eine Reparatur würde das Dokument erhalten, das keine Seiten hat.</translation>
    </message>
    <message>
        <source>A repair would keep its one page.</source>
        <translation>Eine Reparatur würde seine eine Seite erhalten.</translation>
    </message>
    <message>
        <source>A repair would keep all {total} pages.</source>
        <translation>Eine Reparatur würde alle {total} Seiten erhalten.</translation>
    </message>
    <message>
        <source>A repair would keep the document as it was before the last changes saved to it, which are lost.</source>
        <translation>Eine Reparatur würde das Dokument so erhalten, wie es vor den zuletzt gespeicherten Änderungen war; diese sind verloren.</translation>
    </message>
    <message>
        <source>A repair would keep {kept} of {total} pages; the others are lost.</source>
        <translation>Eine Reparatur würde {kept} von {total} Seiten erhalten; die anderen sind verloren.</translation>
    </message>
    <message>
        <source>A repair would keep {kept} page(s); the rest of the document is lost.</source>
        <translation>Eine Reparatur würde {kept} Seite(n) erhalten; der Rest des Dokuments ist verloren.</translation>
    </message>
    <message>
        <source>Cannot be repaired. </source>
        <translation>Nicht reparierbar. </translation>
    </message>
    <message>
        <source>Not checked. </source>
        <translation>Nicht geprüft. </translation>
    </message>
</context>
</TS>
