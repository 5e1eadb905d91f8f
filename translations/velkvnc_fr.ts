<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>CertificatePrompt</name>
    <message>
        <source>RSA key</source>
        <translation>la clé RSA</translation>
    </message>
    <message>
        <source>certificate</source>
        <translation>le certificat</translation>
    </message>
    <message>
        <source>WARNING: the %1 of %2 has CHANGED since you chose to trust it. Someone may be intercepting the connection.

Remembered fingerprint: %3

</source>
        <translation>AVERTISSEMENT&#xa0;: %1 de %2 a CHANGÉ depuis que vous avez choisi de lui faire confiance. Quelqu’un intercepte peut-être la connexion.

Empreinte mémorisée&#xa0;: %3

</translation>
    </message>
    <message>
        <source>The RSA key of %1 is not known: %2.

%3
SHA-256 fingerprint: %4</source>
        <translation>La clé RSA de %1 est inconnue&#xa0;: %2.

%3
Empreinte SHA-256&#xa0;: %4</translation>
    </message>
    <message>
        <source>The certificate of %1 cannot be verified: %2.

</source>
        <translation>Le certificat de %1 ne peut pas être vérifié&#xa0;: %2.

</translation>
    </message>
    <message>
        <source>Subject: %1
Issuer: %2
Valid from: %3 UTC
Valid until: %4 UTC
SHA-256 fingerprint: %5</source>
        <translation>Sujet&#xa0;: %1
Émetteur&#xa0;: %2
Valide à partir du&#xa0;: %3 UTC
Valide jusqu’au&#xa0;: %4 UTC
Empreinte SHA-256&#xa0;: %5</translation>
    </message>
    <message>
        <source>Server key changed</source>
        <translation>Clé du serveur modifiée</translation>
    </message>
    <message>
        <source>Unknown server key</source>
        <translation>Clé de serveur inconnue</translation>
    </message>
    <message>
        <source>Server certificate changed</source>
        <translation>Certificat du serveur modifié</translation>
    </message>
    <message>
        <source>Untrusted server certificate</source>
        <translation>Certificat de serveur non approuvé</translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <source>Accept once</source>
        <translation>Accepter une fois</translation>
    </message>
    <message>
        <source>Accept and remember</source>
        <translation>Accepter et mémoriser</translation>
    </message>
    <message>
        <source>Server identity not verified</source>
        <translation>Identité du serveur non vérifiée</translation>
    </message>
    <message>
        <source>%1 asks for your user name and password over an encrypted connection that does not prove who the server is (anonymous TLS).

Anyone who can intercept the connection can pose as the server and read them. Send them only on a network you trust.</source>
        <translation>%1 demande votre nom d’utilisateur et votre mot de passe sur une connexion chiffrée qui ne prouve pas l’identité du serveur (TLS anonyme).

Quiconque peut intercepter la connexion peut se faire passer pour le serveur et les lire. Ne les envoyez que sur un réseau de confiance.</translation>
    </message>
    <message>
        <source>Don&apos;t send</source>
        <translation>Ne pas envoyer</translation>
    </message>
    <message>
        <source>Send anyway</source>
        <translation>Envoyer quand même</translation>
    </message>
</context>
<context>
    <name>TAboutDlg</name>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>A VNC client for Linux.</source>
        <translation>Un client VNC pour Linux.</translation>
    </message>
    <message>
        <source>Copyright © 2026 Velk. All rights reserved.</source>
        <translation>Copyright © 2026 Velk. Tous droits réservés.</translation>
    </message>
    <message>
        <source>For more information on the VNC protocol, see</source>
        <translation>Pour en savoir plus sur le protocole VNC, voir&#xa0;:</translation>
    </message>
    <message>
        <source>Toolbar icons drawn for Velk VNC Viewer
by its developers.</source>
        <translation>Icônes de la barre d’outils dessinées pour
Velk VNC Viewer par ses développeurs.</translation>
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
        <translation>--listen «&#xa0;%1&#xa0;» incorrect&#xa0;: </translation>
    </message>
    <message>
        <source>missing &apos;]&apos;</source>
        <translation>«&#xa0;]&#xa0;» manquant</translation>
    </message>
    <message>
        <source>a port must follow the address, as in [::1]:5500</source>
        <translation>un port doit suivre l’adresse, comme dans [::1]:5500</translation>
    </message>
    <message>
        <source>an IPv6 address goes in brackets, as in [::1]:5500</source>
        <translation>une adresse IPv6 s’écrit entre crochets, comme dans [::1]:5500</translation>
    </message>
    <message>
        <source>no address before the port</source>
        <translation>aucune adresse avant le port</translation>
    </message>
    <message>
        <source>the port must be a number from 1 to 65535</source>
        <translation>le port doit être un nombre de 1 à 65535</translation>
    </message>
    <message>
        <source>--config needs a file name</source>
        <translation>--config demande un nom de fichier</translation>
    </message>
    <message>
        <source>--fps must be a number from %1 to %2</source>
        <translation>--fps doit être un nombre de %1 à %2</translation>
    </message>
    <message>
        <source>bad --via &apos;%1&apos;: %2</source>
        <translation>--via «&#xa0;%1&#xa0;» incorrect&#xa0;: %2</translation>
    </message>
    <message>
        <source>--encryption must be off, prefer, require or verified</source>
        <translation>--encryption doit valoir off, prefer, require ou verified</translation>
    </message>
    <message>
        <source>--passwd needs a file name</source>
        <translation>--passwd demande un nom de fichier</translation>
    </message>
    <message>
        <source>--password-stdin and --passwd exclude each other</source>
        <translation>--password-stdin et --passwd s’excluent mutuellement</translation>
    </message>
    <message>
        <source>--listen and SERVER exclude each other</source>
        <translation>--listen et SERVEUR s’excluent mutuellement</translation>
    </message>
    <message>
        <source>--listen and --via exclude each other</source>
        <translation>--listen et --via s’excluent mutuellement</translation>
    </message>
    <message>
        <source>only one SERVER may be given</source>
        <translation>un seul SERVEUR peut être indiqué</translation>
    </message>
    <message>
        <source>a password option needs a SERVER</source>
        <translation>une option de mot de passe demande un SERVEUR</translation>
    </message>
    <message>
        <source>bad SERVER &apos;%1&apos;: %2</source>
        <translation>SERVEUR «&#xa0;%1&#xa0;» incorrect&#xa0;: %2</translation>
    </message>
    <message>
        <source>no password on standard input</source>
        <translation>aucun mot de passe sur l’entrée standard</translation>
    </message>
    <message>
        <source>cannot read the password file &apos;%1&apos;: %2</source>
        <translation>impossible de lire le fichier de mot de passe «&#xa0;%1&#xa0;»&#xa0;: %2</translation>
    </message>
    <message>
        <source>warning: the password file &apos;%1&apos; can be read by other users (chmod 600 it)</source>
        <translation>avertissement&#xa0;: le fichier de mot de passe «&#xa0;%1&#xa0;» est lisible par d’autres utilisateurs (faites chmod 600 dessus)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a VNC password file</source>
        <translation>«&#xa0;%1&#xa0;» n’est pas un fichier de mot de passe VNC</translation>
    </message>
    <message>
        <source>%1: bad Host &apos;%2&apos;: %3</source>
        <translation>%1&#xa0;: Host «&#xa0;%2&#xa0;» incorrect&#xa0;: %3</translation>
    </message>
    <message>
        <source>%1: bad Encodings: %2</source>
        <translation>%1&#xa0;: Encodings incorrect&#xa0;: %2</translation>
    </message>
    <message>
        <source>%1: Encryption must be off, prefer, require or verified</source>
        <translation>%1&#xa0;: Encryption doit valoir off, prefer, require ou verified</translation>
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
        <translation>Utilisation : velkvnc [OPTIONS] [SERVEUR]
              velkvnc [OPTIONS] --listen [[ADRESSE:]PORT]
Velk VNC Viewer : affiche et contrôle le bureau d&apos;un serveur VNC.

SERVEUR est l&apos;une de ces formes :
  hôte                 port 5900
  hôte:N               écran N (0 à 99), port 5900 + N
  hôte::PORT           port TCP PORT
  vnc://hôte[:PORT]    une URI VNC (PORT est un port TCP, 5900 par défaut)
Une adresse IPv6 s&apos;écrit entre crochets : [::1]:1, vnc://[::1]:5901.
À la place de SERVEUR, FICHIER.vnc ouvre une connexion enregistrée.
Sans SERVEUR, la visionneuse démarre sans connexion.

Options :
  --password-stdin     lire le mot de passe sur la première ligne de l&apos;entrée
                       standard
  --passwd FICHIER     lire le mot de passe dans un fichier écrit par vncpasswd
  --fullscreen         démarrer en mode plein écran
  --view-only          n&apos;envoyer ni clavier, ni pointeur, ni presse-papiers
  --config FICHIER     fichier de paramètres (par défaut : VelkVNC.ini dans le
                       répertoire de travail)
  --xdg-config         garder les préférences, les hôtes récents et les connexions
                       enregistrées dans $XDG_CONFIG_HOME/velkvnc (~/.config/velkvnc)
  --fps N              images par seconde pour cette exécution (1 à 50)
  --verbose            écrire aussi les lignes de la fenêtre de journal sur la
                       sortie d&apos;erreur standard
  --via [UTILISATEUR@]PASSERELLE[:PORT]
                       joindre le serveur par un tunnel SSH depuis PASSERELLE (ssh
                       d&apos;OpenSSH ; SERVEUR est nommé comme PASSERELLE le voit)
  --encryption MODE    off, prefer ou require : VeNCrypt sur TLS désactivé, préféré
                       ou exigé pour cette exécution, ou verified : seulement un
                       serveur dont le certificat est vérifié ou que vous approuvez
  --extended-clipboard partager le texte du presse-papiers dans toute écriture
                       (UTF-8) avec les serveurs qui le proposent
  --scale              adapter le bureau distant à la taille de la fenêtre
  --remote-resize      redimensionner le bureau distant à la taille de la fenêtre,
                       avec les serveurs qui le permettent (ExtendedDesktopSize)
  --all-monitors       le mode plein écran s&apos;étend sur tous les écrans
  --reconnect          se reconnecter quand le serveur met fin à la connexion
  --continuous-updates laisser le serveur envoyer les changements dès qu&apos;ils ont
                       lieu, avec les serveurs qui le proposent (la fréquence
                       d&apos;images ne s&apos;applique alors plus)
  --encodings LISTE    encodages pour cette exécution au lieu des préférences : une
                       liste séparée par des virgules parmi hextile, rre, copyrect
                       et les extensions zrle, tight, jpeg=Q (qualité JPEG de Tight,
                       0-9), cursor (forme locale du pointeur), resize (taille du
                       bureau distant), buttons (boutons Précédent et Suivant de la
                       souris), name (le nouveau nom de bureau du serveur dans le
                       titre) ; une liste vide laisse Raw seul
  --wheel              envoyer les mouvements de la molette au serveur pour cette
                       exécution
  --raw-keys           envoyer les touches sous forme de codes de balayage de leurs
                       touches physiques aux serveurs qui les acceptent (QEMU,
                       TigerVNC) : la disposition du clavier du serveur décide du
                       caractère
  --listen [[ADRESSE:]PORT]
                       attendre que des serveurs VNC se connectent à cette
                       visionneuse, sur PORT (5500 par défaut) de ADRESSE (toutes
                       les adresses par défaut ; une adresse IPv6 s&apos;écrit entre
                       crochets : [::1]:5500)
  -v, --version        afficher la version et quitter
  -h, --help           afficher cette aide et quitter
</translation>
    </message>
</context>
<context>
    <name>TConnectDlg</name>
    <message>
        <source>Connect</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Which computer do you want to connect to?</source>
        <translation>À quel ordinateur voulez-vous vous connecter&#xa0;?</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Hôte&#xa0;:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port&#xa0;:</translation>
    </message>
    <message>
        <source>Recent Hosts:</source>
        <translation>Hôtes récents&#xa0;:</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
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
        <translation>Connexion à %1…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>TMoreSettingsDlg</name>
    <message>
        <source>More Settings</source>
        <translation>Autres paramètres</translation>
    </message>
    <message>
        <source>Encodings</source>
        <translation>Encodages</translation>
    </message>
    <message>
        <source>JPEG quality:</source>
        <translation>Qualité JPEG&#xa0;:</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>Compression level:</source>
        <translation>Niveau de compression&#xa0;:</translation>
    </message>
    <message>
        <source>Choose the JPEG quality from the connection&apos;s speed</source>
        <translation>Choisir la qualité JPEG selon la vitesse de la connexion</translation>
    </message>
    <message>
        <source>Remote Desktop</source>
        <translation>Bureau distant</translation>
    </message>
    <message>
        <source>Remote desktop size follows the server</source>
        <translation>La taille du bureau distant suit le serveur</translation>
    </message>
    <message>
        <source>Draw the server&apos;s pointer shape locally</source>
        <translation>Dessiner localement la forme du pointeur du serveur</translation>
    </message>
    <message>
        <source>Show the server&apos;s new desktop name in the title</source>
        <translation>Afficher le nouveau nom de bureau du serveur dans le titre</translation>
    </message>
    <message>
        <source>Mouse</source>
        <translation>Souris</translation>
    </message>
    <message>
        <source>Send mouse wheel to the server</source>
        <translation>Envoyer la molette de la souris au serveur</translation>
    </message>
    <message>
        <source>Send the back and forward mouse buttons</source>
        <translation>Envoyer les boutons Précédent et Suivant de la souris</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Affichage</translation>
    </message>
    <message>
        <source>Scale the remote desktop to fit the window</source>
        <translation>Adapter le bureau distant à la fenêtre</translation>
    </message>
    <message>
        <source>Clipboard</source>
        <translation>Presse-papiers</translation>
    </message>
    <message>
        <source>Share text in any script (UTF-8) with servers that offer it</source>
        <translation>Partager du texte dans toute écriture (UTF-8) avec les serveurs qui le proposent</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Encryption:</source>
        <translation>Chiffrement&#xa0;:</translation>
    </message>
    <message>
        <source>Prefer (TLS when the server offers it)</source>
        <translation>Préférer (TLS si le serveur le propose)</translation>
    </message>
    <message>
        <source>Require (never connect unencrypted)</source>
        <translation>Exiger (jamais de connexion non chiffrée)</translation>
    </message>
    <message>
        <source>Require verified (only servers whose identity is checked)</source>
        <translation>Exiger et vérifier (seulement les serveurs à l’identité vérifiée)</translation>
    </message>
    <message>
        <source>Connect again when the server ends the connection</source>
        <translation>Se reconnecter quand le serveur met fin à la connexion</translation>
    </message>
    <message>
        <source>Let the server send changes as they happen (continuous updates)</source>
        <translation>Laisser le serveur envoyer les changements dès qu’ils ont lieu (mises à jour continues)</translation>
    </message>
    <message>
        <source>The server then sets the pace: the frame rate in Settings no longer applies.</source>
        <translation>Le serveur impose alors le rythme&#xa0;: la fréquence d’images des paramètres ne s’applique plus.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Clavier</translation>
    </message>
    <message>
        <source>Send raw key codes</source>
        <translation>Envoyer les codes bruts des touches</translation>
    </message>
    <message>
        <source>Keys go out as the scan codes of the physical keys to servers that take them: the server&apos;s keyboard layout decides the character</source>
        <translation>Les touches partent sous forme de codes de balayage des touches physiques vers les serveurs qui les acceptent&#xa0;: la disposition du clavier du serveur décide du caractère</translation>
    </message>
    <message>
        <source>Keep the lock keys in step with the server</source>
        <translation>Accorder les touches de verrouillage avec le serveur</translation>
    </message>
    <message>
        <source>Remember passwords in the keyring</source>
        <translation>Retenir les mots de passe dans le trousseau</translation>
    </message>
    <message>
        <source>Resize the remote desktop to the window</source>
        <translation>Redimensionner le bureau distant à la fenêtre</translation>
    </message>
    <message>
        <source>Full screen on:</source>
        <translation>Plein écran sur&#xa0;:</translation>
    </message>
    <message>
        <source>The current monitor</source>
        <translation>L&apos;écran actuel</translation>
    </message>
    <message>
        <source>All monitors</source>
        <translation>Tous les écrans</translation>
    </message>
</context>
<context>
    <name>TSettingsDlg</name>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Encoding Methods</source>
        <translation>Méthodes d’encodage</translation>
    </message>
    <message>
        <source>RRE (Run &amp;&amp; Rise Encoding)</source>
        <translation>RRE (Run &amp;&amp; Rise Encoding)</translation>
    </message>
    <message>
        <source>Colour Mode</source>
        <translation>Mode de couleurs</translation>
    </message>
    <message>
        <source>True Colour</source>
        <translation>Couleurs vraies</translation>
    </message>
    <message>
        <source>256 Colours</source>
        <translation>256 couleurs</translation>
    </message>
    <message>
        <source>Target Frame Rate</source>
        <translation>Fréquence d’images visée</translation>
    </message>
    <message>
        <source>Frames Per Second:</source>
        <translation>Images/seconde&#xa0;:</translation>
    </message>
    <message>
        <source>Share Clipboard with Remote Computer</source>
        <translation>Partager le presse-papiers</translation>
    </message>
    <message>
        <source>Local Mouse Pointer:</source>
        <translation>Pointeur local&#xa0;:</translation>
    </message>
    <message>
        <source>Standard Pointer</source>
        <translation>Pointeur standard</translation>
    </message>
    <message>
        <source>Dot</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>Crosshair</source>
        <translation>Réticule</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Aucun</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>More Settings...</source>
        <translation>Plus...</translation>
    </message>
</context>
<context>
    <name>TVNCConnection</name>
    <message>
        <source>Cannot open the SSH tunnel to %1 through %2:
%3</source>
        <translation>Impossible d’ouvrir le tunnel SSH vers %1 via %2&#xa0;:
%3</translation>
    </message>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>Impossible de se connecter à %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>The connection ended</source>
        <translation>La connexion est terminée</translation>
    </message>
</context>
<context>
    <name>TVNCLogWnd</name>
    <message>
        <source>VNC Log Window</source>
        <translation>Fenêtre de journal VNC</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
</context>
<context>
    <name>TVNCPasswordDlg</name>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>A password is required to connect to this computer.</source>
        <translation>Un mot de passe est nécessaire pour se connecter à cet ordinateur.</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Hôte&#xa0;:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe&#xa0;:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nom d’utilisateur&#xa0;:</translation>
    </message>
</context>
<context>
    <name>TVelkVNCWnd</name>
    <message>
        <source>Save Screenshot</source>
        <translation>Enregistrer la capture d’écran</translation>
    </message>
    <message>
        <source>Windows Bitmap (*.bmp)</source>
        <translation>Bitmap Windows (*.bmp)</translation>
    </message>
    <message>
        <source>JPEG Image (*.jpg)</source>
        <translation>Image JPEG (*.jpg)</translation>
    </message>
    <message>
        <source>PNG Image (*.png)</source>
        <translation>Image PNG (*.png)</translation>
    </message>
    <message>
        <source>GIF Image (*.gif)</source>
        <translation>Image GIF (*.gif)</translation>
    </message>
    <message>
        <source>All (*.jpg *.jpeg *.bmp *.png *.gif)</source>
        <translation>Toutes (*.jpg *.jpeg *.bmp *.png *.gif)</translation>
    </message>
    <message>
        <source>Disconnected from %1: %2</source>
        <translation>Déconnecté de %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>the connection to %1 ended: %2</source>
        <translation>la connexion à %1 est terminée&#xa0;: %2</translation>
    </message>
    <message>
        <source> (view only)</source>
        <translation> (lecture seule)</translation>
    </message>
    <message>
        <source>the call from %1 failed: %2</source>
        <translation>la connexion entrante de %1 a échoué&#xa0;: %2</translation>
    </message>
    <message>
        <source>The recent hosts were not saved.
%1</source>
        <translation>Les hôtes récents n’ont pas été enregistrés.
%1</translation>
    </message>
    <message>
        <source>View Only</source>
        <translation>Lecture seule</translation>
    </message>
    <message>
        <source>Scale to Fit</source>
        <translation>Adapter à la fenêtre</translation>
    </message>
    <message>
        <source>Disconnected from %1: %2. Reconnecting in %3 s</source>
        <translation>Déconnecté de %1&#xa0;: %2. Reconnexion dans %3&#xa0;s</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Listen for a server…</source>
        <translation>Attendre un serveur…</translation>
    </message>
    <message>
        <source>Listen for a server</source>
        <translation>Attendre un serveur</translation>
    </message>
    <message>
        <source>Wait for VNC servers to connect on port:</source>
        <translation>Attendre la connexion de serveurs VNC sur le port&#xa0;:</translation>
    </message>
    <message>
        <source>Listening on port %1</source>
        <translation>En écoute sur le port %1</translation>
    </message>
    <message>
        <source>Log Window</source>
        <translation>Fenêtre de journal</translation>
    </message>
    <message>
        <source> B/s</source>
        <translation>&#xa0;o/s</translation>
    </message>
    <message>
        <source> KB/s</source>
        <translation>&#xa0;Ko/s</translation>
    </message>
    <message>
        <source> MB/s</source>
        <translation>&#xa0;Mo/s</translation>
    </message>
    <message>
        <source> FPS</source>
        <translation>&#xa0;i/s</translation>
    </message>
    <message>
        <source>The remote screen could not be captured.</source>
        <translation>L’écran distant n’a pas pu être capturé.</translation>
    </message>
    <message>
        <source>The file name %1 has no picture type.</source>
        <translation>Le nom de fichier %1 n’indique aucun type d’image.</translation>
    </message>
    <message>
        <source>&quot;.%2&quot; is not a picture type this viewer writes.</source>
        <translation>«&#xa0;.%2&#xa0;» n’est pas un type d’image que cette visionneuse sait écrire.</translation>
    </message>
    <message>
        <source> Choose a name ending in .bmp, .jpg, .jpeg, .png or .gif.</source>
        <translation> Choisissez un nom se terminant par .bmp, .jpg, .jpeg, .png ou .gif.</translation>
    </message>
    <message>
        <source>Unable to save the screenshot to %1.
%2</source>
        <translation>Impossible d’enregistrer la capture d’écran dans %1.
%2</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Send Rate:</source>
        <translation>Envoi&#xa0;:</translation>
    </message>
    <message>
        <source>Recv Rate:</source>
        <translation>Réception&#xa0;:</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurer</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>0 B/s</source>
        <translation>0&#xa0;o/s</translation>
    </message>
    <message>
        <source>0 FPS</source>
        <translation>0&#xa0;i/s</translation>
    </message>
    <message>
        <source>Save connection…</source>
        <translation>Enregistrer la connexion…</translation>
    </message>
    <message>
        <source>Save connection</source>
        <translation>Enregistrer la connexion</translation>
    </message>
    <message>
        <source>VNC connections (*.vnc)</source>
        <translation>Connexions VNC (*.vnc)</translation>
    </message>
    <message>
        <source>Grab Keyboard</source>
        <translation>Capturer le clavier</translation>
    </message>
    <message>
        <source>Keyboard grabbed</source>
        <translation>Clavier capturé</translation>
    </message>
    <message>
        <source>on</source>
        <translation>activé</translation>
    </message>
    <message>
        <source>off</source>
        <translation>désactivé</translation>
    </message>
    <message>
        <source>Server: Caps Lock %1, Num Lock %2, Scroll Lock %3</source>
        <translation>Serveur&#xa0;: Verr. Maj %1, Verr. Num %2, Arrêt défil %3</translation>
    </message>
</context>
</TS>
