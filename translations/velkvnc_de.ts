<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CertificatePrompt</name>
    <message>
        <source>RSA key</source>
        <translation>der RSA-Schlüssel</translation>
    </message>
    <message>
        <source>certificate</source>
        <translation>das Zertifikat</translation>
    </message>
    <message>
        <source>WARNING: the %1 of %2 has CHANGED since you chose to trust it. Someone may be intercepting the connection.

Remembered fingerprint: %3

</source>
        <translation>WARNUNG: Für %2 hat sich %1 GEÄNDERT, seit Sie entschieden haben, ihm zu vertrauen. Möglicherweise fängt jemand die Verbindung ab.

Gespeicherter Fingerabdruck: %3

</translation>
    </message>
    <message>
        <source>The RSA key of %1 is not known: %2.

%3
SHA-256 fingerprint: %4</source>
        <translation>Der RSA-Schlüssel von %1 ist nicht bekannt: %2.

%3
SHA-256-Fingerabdruck: %4</translation>
    </message>
    <message>
        <source>The certificate of %1 cannot be verified: %2.

</source>
        <translation>Das Zertifikat von %1 kann nicht geprüft werden: %2.

</translation>
    </message>
    <message>
        <source>Subject: %1
Issuer: %2
Valid from: %3 UTC
Valid until: %4 UTC
SHA-256 fingerprint: %5</source>
        <translation>Inhaber: %1
Aussteller: %2
Gültig ab: %3 UTC
Gültig bis: %4 UTC
SHA-256-Fingerabdruck: %5</translation>
    </message>
    <message>
        <source>Server key changed</source>
        <translation>Serverschlüssel geändert</translation>
    </message>
    <message>
        <source>Unknown server key</source>
        <translation>Unbekannter Serverschlüssel</translation>
    </message>
    <message>
        <source>Server certificate changed</source>
        <translation>Serverzertifikat geändert</translation>
    </message>
    <message>
        <source>Untrusted server certificate</source>
        <translation>Nicht vertrauenswürdiges Serverzertifikat</translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation>Ablehnen</translation>
    </message>
    <message>
        <source>Accept once</source>
        <translation>Einmal annehmen</translation>
    </message>
    <message>
        <source>Accept and remember</source>
        <translation>Annehmen und merken</translation>
    </message>
    <message>
        <source>Server identity not verified</source>
        <translation>Identität des Servers nicht geprüft</translation>
    </message>
    <message>
        <source>%1 asks for your user name and password over an encrypted connection that does not prove who the server is (anonymous TLS).

Anyone who can intercept the connection can pose as the server and read them. Send them only on a network you trust.</source>
        <translation>%1 fragt nach Ihrem Benutzernamen und Kennwort über eine verschlüsselte Verbindung, die nicht belegt, wer der Server ist (anonymes TLS).

Wer die Verbindung abfangen kann, kann sich als der Server ausgeben und beides mitlesen. Senden Sie sie nur in einem Netzwerk, dem Sie vertrauen.</translation>
    </message>
    <message>
        <source>Don&apos;t send</source>
        <translation>Nicht senden</translation>
    </message>
    <message>
        <source>Send anyway</source>
        <translation>Trotzdem senden</translation>
    </message>
</context>
<context>
    <name>TAboutDlg</name>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>A VNC client for Linux.</source>
        <translation>Ein VNC-Client für Linux.</translation>
    </message>
    <message>
        <source>Copyright © 2026 Velk. All rights reserved.</source>
        <translation>Copyright © 2026 Velk. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>For more information on the VNC protocol, see</source>
        <translation>Mehr über das VNC-Protokoll erfahren Sie unter</translation>
    </message>
    <message>
        <source>Toolbar icons drawn for Velk VNC Viewer
by its developers.</source>
        <translation>Symbole der Werkzeugleiste für Velk VNC Viewer
von seinen Entwicklern gezeichnet.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>bad --listen &apos;%1&apos;: </source>
        <translation>ungültiges --listen „%1“: </translation>
    </message>
    <message>
        <source>missing &apos;]&apos;</source>
        <translation>„]“ fehlt</translation>
    </message>
    <message>
        <source>a port must follow the address, as in [::1]:5500</source>
        <translation>auf die Adresse muss ein Port folgen, wie in [::1]:5500</translation>
    </message>
    <message>
        <source>an IPv6 address goes in brackets, as in [::1]:5500</source>
        <translation>eine IPv6-Adresse steht in eckigen Klammern, wie in [::1]:5500</translation>
    </message>
    <message>
        <source>no address before the port</source>
        <translation>keine Adresse vor dem Port</translation>
    </message>
    <message>
        <source>the port must be a number from 1 to 65535</source>
        <translation>der Port muss eine Zahl von 1 bis 65535 sein</translation>
    </message>
    <message>
        <source>--config needs a file name</source>
        <translation>--config braucht einen Dateinamen</translation>
    </message>
    <message>
        <source>--fps must be a number from %1 to %2</source>
        <translation>--fps muss eine Zahl von %1 bis %2 sein</translation>
    </message>
    <message>
        <source>bad --via &apos;%1&apos;: %2</source>
        <translation>ungültiges --via „%1“: %2</translation>
    </message>
    <message>
        <source>--encryption must be off, prefer, require or verified</source>
        <translation>--encryption muss off, prefer, require oder verified sein</translation>
    </message>
    <message>
        <source>--passwd needs a file name</source>
        <translation>--passwd braucht einen Dateinamen</translation>
    </message>
    <message>
        <source>--password-stdin and --passwd exclude each other</source>
        <translation>--password-stdin und --passwd schließen einander aus</translation>
    </message>
    <message>
        <source>--listen and SERVER exclude each other</source>
        <translation>--listen und SERVER schließen einander aus</translation>
    </message>
    <message>
        <source>--listen and --via exclude each other</source>
        <translation>--listen und --via schließen einander aus</translation>
    </message>
    <message>
        <source>only one SERVER may be given</source>
        <translation>nur ein SERVER darf angegeben werden</translation>
    </message>
    <message>
        <source>a password option needs a SERVER</source>
        <translation>eine Kennwort-Option braucht einen SERVER</translation>
    </message>
    <message>
        <source>bad SERVER &apos;%1&apos;: %2</source>
        <translation>ungültiger SERVER „%1“: %2</translation>
    </message>
    <message>
        <source>no password on standard input</source>
        <translation>kein Kennwort auf der Standardeingabe</translation>
    </message>
    <message>
        <source>cannot read the password file &apos;%1&apos;: %2</source>
        <translation>die Kennwortdatei „%1“ kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>warning: the password file &apos;%1&apos; can be read by other users (chmod 600 it)</source>
        <translation>Warnung: Die Kennwortdatei „%1“ ist für andere Benutzer lesbar (chmod 600 darauf anwenden)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a VNC password file</source>
        <translation>„%1“ ist keine VNC-Kennwortdatei</translation>
    </message>
    <message>
        <source>%1: bad Host &apos;%2&apos;: %3</source>
        <translation>%1: ungültiger Host „%2“: %3</translation>
    </message>
    <message>
        <source>%1: bad Encodings: %2</source>
        <translation>%1: ungültige Encodings: %2</translation>
    </message>
    <message>
        <source>%1: Encryption must be off, prefer, require or verified</source>
        <translation>%1: Encryption muss off, prefer, require oder verified sein</translation>
    </message>
    <message>
        <source>Usage: velkvnc [OPTIONS] [SERVER]
       velkvnc [OPTIONS] --listen [[ADDR:]PORT]
Velk VNC Viewer: shows and controls the desktop of a VNC server.

SERVER is one of
  host                 port 5900
  host:N               display N (0 to 99), port 5900 + N
  host::PORT           TCP port PORT
  vnc://host[:PORT]    a VNC URI (PORT is a TCP port, 5900 by default)
An IPv6 address goes in brackets: [::1]:1, vnc://[::1]:5901.
In place of SERVER, FILE.vnc opens a saved connection.
Without SERVER the viewer starts with no connection.

Options:
  --password-stdin     read the password from the first line of standard input
  --passwd FILE        read the password from a file written by vncpasswd
  --fullscreen         start in full-screen mode
  --view-only          send no keyboard, pointer or clipboard input
  --config FILE        settings file (default: VelkVNC.ini in the working directory)
  --xdg-config         keep preferences, recent hosts and saved connections in
                       $XDG_CONFIG_HOME/velkvnc (~/.config/velkvnc)
  --fps N              frames per second for this run (1 to 50)
  --verbose            also write the lines of the log window to standard error
  --via [USER@]GATEWAY[:PORT]
                       reach the server through an SSH tunnel from GATEWAY (OpenSSH&apos;s
                       ssh; SERVER is named as GATEWAY sees it)
  --encryption MODE    off, prefer or require VeNCrypt over TLS for this run, or
                       verified: only a server whose certificate is verified or
                       trusted by you
  --extended-clipboard share clipboard text in any script (UTF-8) with servers
                       that offer it
  --scale              scale the remote desktop to fit the window
  --reconnect          connect again when the server ends the connection
  --continuous-updates let the server send changes as they happen, with servers
                       that offer it (the frame rate then no longer applies)
  --remote-resize      resize the remote desktop to the window, with servers that
                       allow it (ExtendedDesktopSize)
  --all-monitors       full-screen mode spans all monitors
  --encodings LIST     encodings for this run instead of the preferences: a
                       comma-separated list of hextile, rre, copyrect and the
                       extensions zrle, tight, jpeg=Q (Tight&apos;s JPEG quality 0-9),
                       cursor (local pointer shape), resize (remote desktop size),
                       buttons (back and forward mouse buttons), name (the
                       server&apos;s new desktop name in the title); an empty list
                       leaves Raw alone
  --wheel              send mouse wheel turns to the server in this run
  --raw-keys           send keys as the scan codes of their physical keys to
                       servers that take them (QEMU, TigerVNC): the server&apos;s
                       keyboard layout decides the character
  --listen [[ADDR:]PORT]
                       wait for VNC servers to connect to this viewer, on PORT
                       (5500 by default) of ADDR (every address by default;
                       an IPv6 address goes in brackets: [::1]:5500)
  -v, --version        print the version and exit
  -h, --help           print this help and exit
</source>
        <translation>Aufruf: velkvnc [OPTIONEN] [SERVER]
        velkvnc [OPTIONEN] --listen [[ADRESSE:]PORT]
Velk VNC Viewer: zeigt und steuert den Desktop eines VNC-Servers.

SERVER ist eine dieser Angaben:
  host                 Port 5900
  host:N               Bildschirm N (0 bis 99), Port 5900 + N
  host::PORT           TCP-Port PORT
  vnc://host[:PORT]    eine VNC-URI (PORT ist ein TCP-Port, Vorgabe 5900)
Eine IPv6-Adresse steht in eckigen Klammern: [::1]:1, vnc://[::1]:5901.
Statt SERVER öffnet DATEI.vnc eine gespeicherte Verbindung.
Ohne SERVER startet der Viewer ohne Verbindung.

Optionen:
  --password-stdin     das Kennwort aus der ersten Zeile der Standardeingabe
                       lesen
  --passwd DATEI       das Kennwort aus einer mit vncpasswd geschriebenen Datei
                       lesen
  --fullscreen         im Vollbildmodus starten
  --view-only          keine Tastatur-, Zeiger- oder Zwischenablage-Eingaben senden
  --config DATEI       Einstellungsdatei (Vorgabe: VelkVNC.ini im Arbeitsverzeichnis)
  --xdg-config         Einstellungen, zuletzt verwendete Hosts und gespeicherte
                       Verbindungen in $XDG_CONFIG_HOME/velkvnc (~/.config/velkvnc)
                       ablegen
  --fps N              Bilder pro Sekunde für diesen Start (1 bis 50)
  --verbose            die Zeilen des Protokollfensters auch auf die
                       Standardfehlerausgabe schreiben
  --via [BENUTZER@]GATEWAY[:PORT]
                       den Server über einen SSH-Tunnel von GATEWAY aus erreichen
                       (ssh von OpenSSH; SERVER so benannt, wie GATEWAY ihn sieht)
  --encryption MODUS   off, prefer oder require: VeNCrypt über TLS für diesen Start
                       aus, bevorzugt oder verlangt; oder verified: nur ein Server,
                       dessen Zertifikat geprüft ist oder dem Sie vertrauen
  --extended-clipboard Text der Zwischenablage in jeder Schrift (UTF-8) mit
                       Servern teilen, die das anbieten
  --scale              den entfernten Desktop auf die Fenstergröße skalieren
  --remote-resize      den entfernten Desktop an die Fenstergröße anpassen, bei
                       Servern, die das erlauben (ExtendedDesktopSize)
  --all-monitors       der Vollbildmodus erstreckt sich über alle Monitore
  --reconnect          erneut verbinden, wenn der Server die Verbindung beendet
  --continuous-updates den Server Änderungen senden lassen, sobald sie geschehen,
                       bei Servern, die das anbieten (die Bildrate gilt dann nicht
                       mehr)
  --encodings LISTE    Kodierungen für diesen Start statt der Einstellungen: eine
                       durch Kommas getrennte Liste aus hextile, rre, copyrect und
                       den Erweiterungen zrle, tight, jpeg=Q (JPEG-Qualität von
                       Tight, 0-9), cursor (lokale Zeigerform), resize (Größe des
                       entfernten Desktops), buttons (Maustasten Zurück und Vor),
                       name (der neue Desktopname des Servers im Titel); eine leere
                       Liste lässt nur Raw übrig
  --wheel              Mausraddrehungen in diesem Start an den Server senden
  --raw-keys           Tasten als Scancodes ihrer physischen Tasten an Server
                       senden, die diese annehmen (QEMU, TigerVNC): Die
                       Tastaturbelegung des Servers bestimmt das Zeichen
  --listen [[ADRESSE:]PORT]
                       darauf warten, dass sich VNC-Server mit diesem Viewer
                       verbinden, auf PORT (Vorgabe 5500) von ADRESSE (Vorgabe: jede
                       Adresse; eine IPv6-Adresse steht in eckigen Klammern:
                       [::1]:5500)
  -v, --version        die Version ausgeben und beenden
  -h, --help           diese Hilfe ausgeben und beenden
</translation>
    </message>
</context>
<context>
    <name>TConnectDlg</name>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Which computer do you want to connect to?</source>
        <translation>Mit welchem Computer möchten Sie sich verbinden?</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Recent Hosts:</source>
        <translation>Letzte Hosts:</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TConnectingDlg</name>
    <message>
        <source>Connecting to %1…</source>
        <translation>Verbindung zu %1 wird hergestellt…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TMoreSettingsDlg</name>
    <message>
        <source>More Settings</source>
        <translation>Weitere Einstellungen</translation>
    </message>
    <message>
        <source>Encodings</source>
        <translation>Kodierungen</translation>
    </message>
    <message>
        <source>JPEG quality:</source>
        <translation>JPEG-Qualität:</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Compression level:</source>
        <translation>Kompressionsstufe:</translation>
    </message>
    <message>
        <source>Choose the JPEG quality from the connection&apos;s speed</source>
        <translation>JPEG-Qualität nach der Geschwindigkeit der Verbindung wählen</translation>
    </message>
    <message>
        <source>Remote Desktop</source>
        <translation>Entfernter Desktop</translation>
    </message>
    <message>
        <source>Remote desktop size follows the server</source>
        <translation>Größe des entfernten Desktops folgt dem Server</translation>
    </message>
    <message>
        <source>Draw the server&apos;s pointer shape locally</source>
        <translation>Zeigerform des Servers lokal zeichnen</translation>
    </message>
    <message>
        <source>Show the server&apos;s new desktop name in the title</source>
        <translation>Neuen Desktopnamen des Servers im Titel anzeigen</translation>
    </message>
    <message>
        <source>Mouse</source>
        <translation>Maus</translation>
    </message>
    <message>
        <source>Send mouse wheel to the server</source>
        <translation>Mausrad an den Server senden</translation>
    </message>
    <message>
        <source>Send the back and forward mouse buttons</source>
        <translation>Maustasten Zurück und Vor senden</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>Scale the remote desktop to fit the window</source>
        <translation>Entfernten Desktop an das Fenster anpassen</translation>
    </message>
    <message>
        <source>Clipboard</source>
        <translation>Zwischenablage</translation>
    </message>
    <message>
        <source>Share text in any script (UTF-8) with servers that offer it</source>
        <translation>Text in jeder Schrift (UTF-8) mit Servern teilen, die das anbieten</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Encryption:</source>
        <translation>Verschlüsselung:</translation>
    </message>
    <message>
        <source>Prefer (TLS when the server offers it)</source>
        <translation>Bevorzugen (TLS, wenn der Server es anbietet)</translation>
    </message>
    <message>
        <source>Require (never connect unencrypted)</source>
        <translation>Verlangen (nie unverschlüsselt verbinden)</translation>
    </message>
    <message>
        <source>Require verified (only servers whose identity is checked)</source>
        <translation>Verlangen und prüfen (nur Server mit geprüfter Identität)</translation>
    </message>
    <message>
        <source>Connect again when the server ends the connection</source>
        <translation>Erneut verbinden, wenn der Server die Verbindung beendet</translation>
    </message>
    <message>
        <source>Let the server send changes as they happen (continuous updates)</source>
        <translation>Server Änderungen sofort senden lassen (fortlaufende Aktualisierung)</translation>
    </message>
    <message>
        <source>The server then sets the pace: the frame rate in Settings no longer applies.</source>
        <translation>Der Server bestimmt dann das Tempo: Die Bildrate in den Einstellungen gilt nicht mehr.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Tastatur</translation>
    </message>
    <message>
        <source>Send raw key codes</source>
        <translation>Rohe Tastencodes senden</translation>
    </message>
    <message>
        <source>Keys go out as the scan codes of the physical keys to servers that take them: the server&apos;s keyboard layout decides the character</source>
        <translation>Tasten gehen als Scancodes der physischen Tasten an Server, die diese annehmen: Die Tastaturbelegung des Servers bestimmt das Zeichen</translation>
    </message>
    <message>
        <source>Keep the lock keys in step with the server</source>
        <translation>Feststelltasten mit dem Server abgleichen</translation>
    </message>
    <message>
        <source>Remember passwords in the keyring</source>
        <translation>Kennwörter im Schlüsselbund speichern</translation>
    </message>
    <message>
        <source>Resize the remote desktop to the window</source>
        <translation>Den entfernten Desktop an das Fenster anpassen</translation>
    </message>
    <message>
        <source>Full screen on:</source>
        <translation>Vollbild auf:</translation>
    </message>
    <message>
        <source>The current monitor</source>
        <translation>Aktueller Monitor</translation>
    </message>
    <message>
        <source>All monitors</source>
        <translation>Alle Monitore</translation>
    </message>
</context>
<context>
    <name>TSettingsDlg</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Encoding Methods</source>
        <translation>Kodierungsverfahren</translation>
    </message>
    <message>
        <source>RRE (Run &amp;&amp; Rise Encoding)</source>
        <translation>RRE (Run &amp;&amp; Rise Encoding)</translation>
    </message>
    <message>
        <source>Colour Mode</source>
        <translation>Farbmodus</translation>
    </message>
    <message>
        <source>True Colour</source>
        <translation>Echtfarben</translation>
    </message>
    <message>
        <source>256 Colours</source>
        <translation>256 Farben</translation>
    </message>
    <message>
        <source>Target Frame Rate</source>
        <translation>Angestrebte Bildrate</translation>
    </message>
    <message>
        <source>Frames Per Second:</source>
        <translation>Bilder pro Sekunde:</translation>
    </message>
    <message>
        <source>Share Clipboard with Remote Computer</source>
        <translation>Zwischenablage mit Server teilen</translation>
    </message>
    <message>
        <source>Local Mouse Pointer:</source>
        <translation>Lokaler Mauszeiger:</translation>
    </message>
    <message>
        <source>Standard Pointer</source>
        <translation>Standardzeiger</translation>
    </message>
    <message>
        <source>Dot</source>
        <translation>Punkt</translation>
    </message>
    <message>
        <source>Crosshair</source>
        <translation>Fadenkreuz</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>More Settings...</source>
        <translation>Weitere...</translation>
    </message>
</context>
<context>
    <name>TVNCConnection</name>
    <message>
        <source>Cannot open the SSH tunnel to %1 through %2:
%3</source>
        <translation>Der SSH-Tunnel zu %1 über %2 kann nicht geöffnet werden:
%3</translation>
    </message>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>Keine Verbindung zu %1 möglich: %2</translation>
    </message>
    <message>
        <source>The connection ended</source>
        <translation>Die Verbindung wurde beendet</translation>
    </message>
</context>
<context>
    <name>TVNCLogWnd</name>
    <message>
        <source>VNC Log Window</source>
        <translation>VNC-Protokollfenster</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
</context>
<context>
    <name>TVNCPasswordDlg</name>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>A password is required to connect to this computer.</source>
        <translation>Für die Verbindung mit diesem Computer ist ein Kennwort erforderlich.</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
</context>
<context>
    <name>TVelkVNCWnd</name>
    <message>
        <source>Save Screenshot</source>
        <translation>Bildschirmfoto speichern</translation>
    </message>
    <message>
        <source>Windows Bitmap (*.bmp)</source>
        <translation>Windows-Bitmap (*.bmp)</translation>
    </message>
    <message>
        <source>JPEG Image (*.jpg)</source>
        <translation>JPEG-Bild (*.jpg)</translation>
    </message>
    <message>
        <source>PNG Image (*.png)</source>
        <translation>PNG-Bild (*.png)</translation>
    </message>
    <message>
        <source>GIF Image (*.gif)</source>
        <translation>GIF-Bild (*.gif)</translation>
    </message>
    <message>
        <source>All (*.jpg *.jpeg *.bmp *.png *.gif)</source>
        <translation>Alle (*.jpg *.jpeg *.bmp *.png *.gif)</translation>
    </message>
    <message>
        <source>Disconnected from %1: %2</source>
        <translation>Verbindung zu %1 getrennt: %2</translation>
    </message>
    <message>
        <source>the connection to %1 ended: %2</source>
        <translation>die Verbindung zu %1 wurde beendet: %2</translation>
    </message>
    <message>
        <source> (view only)</source>
        <translation> (nur ansehen)</translation>
    </message>
    <message>
        <source>the call from %1 failed: %2</source>
        <translation>die eingehende Verbindung von %1 ist gescheitert: %2</translation>
    </message>
    <message>
        <source>The recent hosts were not saved.
%1</source>
        <translation>Die letzten Hosts wurden nicht gespeichert.
%1</translation>
    </message>
    <message>
        <source>View Only</source>
        <translation>Nur ansehen</translation>
    </message>
    <message>
        <source>Scale to Fit</source>
        <translation>An Fenster anpassen</translation>
    </message>
    <message>
        <source>Disconnected from %1: %2. Reconnecting in %3 s</source>
        <translation>Verbindung zu %1 getrennt: %2. Neuer Versuch in %3 s</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Listen for a server…</source>
        <translation>Auf einen Server warten…</translation>
    </message>
    <message>
        <source>Listen for a server</source>
        <translation>Auf einen Server warten</translation>
    </message>
    <message>
        <source>Wait for VNC servers to connect on port:</source>
        <translation>Auf Verbindungen von VNC-Servern warten an Port:</translation>
    </message>
    <message>
        <source>Listening on port %1</source>
        <translation>Empfangsbereit an Port %1</translation>
    </message>
    <message>
        <source>Log Window</source>
        <translation>Protokollfenster</translation>
    </message>
    <message>
        <source> B/s</source>
        <translation> B/s</translation>
    </message>
    <message>
        <source> KB/s</source>
        <translation> KB/s</translation>
    </message>
    <message>
        <source> MB/s</source>
        <translation> MB/s</translation>
    </message>
    <message>
        <source> FPS</source>
        <translation> FPS</translation>
    </message>
    <message>
        <source>The remote screen could not be captured.</source>
        <translation>Der entfernte Bildschirm konnte nicht aufgenommen werden.</translation>
    </message>
    <message>
        <source>The file name %1 has no picture type.</source>
        <translation>Der Dateiname %1 hat keinen Bildtyp.</translation>
    </message>
    <message>
        <source>&quot;.%2&quot; is not a picture type this viewer writes.</source>
        <translation>„.%2“ ist kein Bildtyp, den dieser Viewer schreibt.</translation>
    </message>
    <message>
        <source> Choose a name ending in .bmp, .jpg, .jpeg, .png or .gif.</source>
        <translation> Wählen Sie einen Namen mit der Endung .bmp, .jpg, .jpeg, .png oder .gif.</translation>
    </message>
    <message>
        <source>Unable to save the screenshot to %1.
%2</source>
        <translation>Das Bildschirmfoto konnte nicht unter %1 gespeichert werden.
%2</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Send Rate:</source>
        <translation>Ausgang:</translation>
    </message>
    <message>
        <source>Recv Rate:</source>
        <translation>Eingang:</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>Bildrate</translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>0 B/s</source>
        <translation>0 B/s</translation>
    </message>
    <message>
        <source>0 FPS</source>
        <translation>0 FPS</translation>
    </message>
    <message>
        <source>Save connection…</source>
        <translation>Verbindung speichern…</translation>
    </message>
    <message>
        <source>Save connection</source>
        <translation>Verbindung speichern</translation>
    </message>
    <message>
        <source>VNC connections (*.vnc)</source>
        <translation>VNC-Verbindungen (*.vnc)</translation>
    </message>
    <message>
        <source>Grab Keyboard</source>
        <translation>Tastatur exklusiv nutzen</translation>
    </message>
    <message>
        <source>Keyboard grabbed</source>
        <translation>Tastatur exklusiv</translation>
    </message>
    <message>
        <source>on</source>
        <translation>an</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>Server: Caps Lock %1, Num Lock %2, Scroll Lock %3</source>
        <translation>Server: Feststelltaste %1, Num-Taste %2, Rollen-Taste %3</translation>
    </message>
</context>
</TS>
