/*
 * Keeps the fixed table of commands, each with an id, an English and a French title and its window
 * shortcuts, and answers questions about them by id. Two sets of keys live side by side: those in
 * the table, shown by keyText(), and the bare keys of listKeys, shown by listKeyText(); a command
 * may have either, both or neither. An unknown id is no error: it gives a null pointer, an empty
 * text or an empty key sequence. The table and the reserved keys are built on first use and stay
 * unchanged afterwards.
 */
#include "core/CommandTable.h"

#include "core/Lang.h"

#include <QKeyCombination>

namespace {

using K = QKeySequence;
// One of these converts to Qt::KeyboardModifiers and several joined with | give the same type, so
// key() accepts both forms; {} stands for no modifier.
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;

// Makes a sequence of a single combination, pressed at once: key(Ctrl | Shift, Qt::Key_N) is
// Ctrl+Shift+N, not two strokes in a row.
K key(Qt::KeyboardModifiers mods, Qt::Key k)
{
    return K(QKeyCombination(mods, k));
}

// Each row gives the id, the English title, the French title and the keys. The order of the keys
// matters, since keyText() shows only the first: goBack shows Ctrl and the left bracket, not
// Alt+Left. Ids must be unique, because find() stops at the first match, but titles may repeat, as
// with reveal and revealFolder.
std::vector<CommandSpec> makeTable()
{
    // An empty key list means no window shortcut, not no key at all: switchPaneAction has none
    // here, yet Tab runs it from the list. Before giving a row a new key, look for the same
    // combination in the other rows and in reservedKeys().
    return {
        // Application menu
        {"about", "About Tarvelo", "À propos de Tarvelo", {}},
        {"toggleDesktopLaunch", "Double-click on the Desktop: Open Tarvelo", "Double-clic sur le Bureau : ouvrir Tarvelo", {}},
        {"toggleLoginItem", "Open Tarvelo at Login", "Ouvrir Tarvelo à l'ouverture de session", {}},
        {"quit", "Quit Tarvelo", "Quitter Tarvelo", {key(Ctrl, Qt::Key_Q)}},
        // File
        {"newFolder", "New Folder", "Nouveau dossier", {key(Ctrl | Shift, Qt::Key_N)}},
        {"newTab", "New Tab", "Nouvel onglet", {key(Ctrl, Qt::Key_T)}},
        {"closeTab", "Close Tab", "Fermer l'onglet", {key(Ctrl, Qt::Key_W)}},
        {"openSelection", "Open", "Ouvrir", {key(Ctrl, Qt::Key_Down)}},
        {"rename", "Rename", "Renommer", {key(Ctrl | Alt, Qt::Key_R)}},
        {"trash", "Move to Trash", "Mettre à la corbeille", {key(Ctrl, Qt::Key_Backspace)}},
        {"deletePermanently", "Delete Permanently…", "Supprimer définitivement…", {key(Shift, Qt::Key_Delete)}},
        {"getInfo", "Get Info", "Lire les informations", {key(Ctrl, Qt::Key_I)}},
        {"reveal", "Show in File Manager", "Afficher dans le gestionnaire de fichiers", {key(Ctrl | Shift, Qt::Key_R)}},
        {"openTerminal", "Open Terminal Here", "Ouvrir un terminal ici", {}},
        {"terminalInPane", "Terminal in the Pane", "Terminal dans le panneau", {key(Ctrl | Shift, Qt::Key_T)}},
        // Edit: the focused text field first, else the active pane
        {"cut", "Cut", "Couper", {key(Ctrl, Qt::Key_X)}},
        {"copy", "Copy", "Copier", {key(Ctrl, Qt::Key_C)}},
        {"paste", "Paste", "Coller", {key(Ctrl, Qt::Key_V)}},
        {"selectAll", "Select All", "Tout sélectionner", {key(Ctrl, Qt::Key_A)}},
        {"invertSelection", "Invert Selection", "Inverser la sélection", {}},
        {"focusFilter", "Filter Pane", "Filtrer le panneau", {key(Ctrl, Qt::Key_F)}},
        // Actions
        {"copyToOther", "Copy to Other Pane", "Copier vers l'autre panneau", {key(Ctrl | Alt, Qt::Key_C)}},
        {"moveToOther", "Move to Other Pane", "Déplacer vers l'autre panneau", {key(Ctrl | Alt, Qt::Key_X)}},
        {"computeSizes", "Compute Folder Sizes", "Calculer la taille des dossiers", {key(Ctrl | Alt, Qt::Key_I)}},
        {"swapPanes", "Swap Panes", "Échanger les panneaux", {key(Ctrl, Qt::Key_U)}},
        {"syncOther", "Same Folder in Other Pane", "Même dossier dans l'autre panneau", {key(Ctrl, Qt::Key_Equal)}},
        {"switchPaneAction", "Switch Pane", "Autre panneau", {}},
        // Go
        {"goBack", "Back", "Précédent", {key(Ctrl, Qt::Key_BracketLeft), key(Alt, Qt::Key_Left)}},
        {"goForward", "Forward", "Suivant", {key(Ctrl, Qt::Key_BracketRight), key(Alt, Qt::Key_Right)}},
        {"goUp", "Enclosing Folder", "Dossier parent", {key(Ctrl, Qt::Key_Up), key(Alt, Qt::Key_Up)}},
        {"focusAddress", "Address Bar", "Barre d'adresse", {key(Ctrl, Qt::Key_L)}},
        {"goHomePage", "Tarvelo Home", "Accueil Tarvelo", {key(Ctrl, Qt::Key_0)}},
        {"goPlaceHome", "Home", "Départ", {key(Ctrl | Shift, Qt::Key_H)}},
        {"goPlaceDesktop", "Desktop", "Bureau", {key(Ctrl | Shift, Qt::Key_D)}},
        {"goPlaceDocuments", "Documents", "Documents", {key(Ctrl | Shift, Qt::Key_O)}},
        {"goPlaceDownloads", "Downloads", "Téléchargements", {key(Ctrl | Shift, Qt::Key_L)}},
        {"goPlaceApplications", "Applications", "Applications", {key(Ctrl | Shift, Qt::Key_A)}},
        // The network window's button carries this title too.
        {"goPlaceVolumes", "Volumes (Disks, Network Shares)", "Volumes (disques, partages réseau)",
         {key(Ctrl | Alt | Shift, Qt::Key_V)}},
        {"nextTab", "Next Tab", "Onglet suivant", {key(Ctrl | Shift, Qt::Key_BracketRight), key(Ctrl, Qt::Key_PageDown)}},
        {"prevTab", "Previous Tab", "Onglet précédent", {key(Ctrl | Shift, Qt::Key_BracketLeft), key(Ctrl, Qt::Key_PageUp)}},
        // View
        {"toggleHidden", "Show Hidden Items", "Afficher les éléments masqués",
         {key(Ctrl | Shift, Qt::Key_Period), key(Ctrl, Qt::Key_H)}},
        {"toggleAutoSizes", "Compute Folder Sizes Automatically", "Calculer automatiquement la taille des dossiers", {}},
        {"toggleRowSelect", "Select the Whole Row (otherwise the File Name only)",
         "Sélection sur la ligne entière (sinon sur le nom du fichier)", {}},
        {"toggleQueue", "Transfer Queue", "File de transferts", {key(Ctrl, Qt::Key_J)}},
        {"toggleFKeys", "Function Key Bar", "Barre des touches de fonction", {}},
        {"togglePreview", "Preview in the Pane", "Aperçu dans le panneau", {key(Ctrl, Qt::Key_P)}},
        {"toggleNav", "Navigation Pane", "Volet de navigation", {key(Ctrl, Qt::Key_B)}},
        {"toggleLook", "File Manager Layout (Navigation Pane, No Function Keys)",
         "Affichage façon gestionnaire de fichiers (volet de navigation, sans touches de fonction)", {}},
        {"paneCountMenu", "Number of Panes", "Nombre de panneaux", {}},
        {"toggleViewer", "Open Images, Videos and Sounds in the Viewer", "Ouvrir images, vidéos et sons dans la visionneuse", {}},
        {"toggleLink", "Show and Control Plinkar (online, track, next)",
         "Afficher et contrôler Plinkar (en ligne, morceau, suivants)", {}},
        {"toggleUpdateCheck", "Check for Updates at Startup", "Vérifier les mises à jour au démarrage", {}},
        {"reload", "Refresh", "Actualiser", {key(Ctrl, Qt::Key_R)}},
        {"appearanceMenu", "Appearance", "Apparence", {}},
        {"opacityMenu", "Window Transparency", "Transparence de la fenêtre", {}},
        {"languageMenu", "Language", "Langue", {}},
        // Tools
        {"batchRename", "Batch Rename…", "Renommage en masse…", {key(Ctrl | Alt, Qt::Key_M)}},
        {"search", "Search…", "Rechercher…", {key(Ctrl | Shift, Qt::Key_F)}},
        {"duplicates", "Duplicates…", "Doublons…", {key(Ctrl | Alt | Shift, Qt::Key_D)}},
        {"compareFolders", "Compare and Sync Folders…", "Comparer et synchroniser les dossiers…",
         {key(Ctrl | Alt | Shift, Qt::Key_C)}},
        {"checksums", "MD5 / SHA-256 Checksums…", "Sommes de contrôle MD5 / SHA-256…", {key(Ctrl | Alt | Shift, Qt::Key_H)}},
        {"network", "Network (Shares, SSH, SFTP, Remote Desktop)…", "Réseau (partages, SSH, SFTP, bureau à distance)…",
         {key(Ctrl | Shift, Qt::Key_E)}},
        // Window
        {"minimize", "Minimize", "Réduire", {key(Ctrl, Qt::Key_M)}},
        {"zoom", "Zoom", "Agrandir", {}},
        // Reached from the bars only
        {"revealFolder", "Show in File Manager", "Afficher dans le gestionnaire de fichiers", {}},
        {"selectAllRows", "Select all", "Tout sélectionner", {}},
        {"toggleLanguage", "Language", "Langue", {}},
        {"toggleTheme", "Appearance", "Apparence", {}},
        {"showChecksumMenu", "Checksum", "Checksum", {}},
        {"showToolsMenu", "Tools", "Outils", {}},
        {"showVolumesMenu", "Mounted disks and volumes", "Disques et volumes montés", {}},
        {"showSmartFavorites", "Smart favorites", "Favoris automatiques", {}},
        {"showFavorites", "Favorites", "Favoris", {}},
    };
}

// The list's own keys: its key map runs these commands while the list has the
// focus, so they are no window shortcuts (a text field keeps its Tab and F2).
struct ListKey {
    // Must be spelled exactly as in makeTable(): the two tables are joined by this text alone. The
    // view points to a string literal, so it stays valid for the whole run.
    std::string_view id;
    // A bare key, without modifiers.
    Qt::Key key;
};
// Most of these commands also have a window shortcut in the table: rename answers to F2 here and
// to Ctrl+Alt+R there. Changing one leaves the other as it is.
constexpr ListKey listKeys[] = {
    {"rename", Qt::Key_F2},      {"computeSizes", Qt::Key_F3}, {"focusAddress", Qt::Key_F4},
    {"copyToOther", Qt::Key_F5}, {"moveToOther", Qt::Key_F6},  {"newFolder", Qt::Key_F7},
    {"trash", Qt::Key_F8},       {"switchPaneAction", Qt::Key_Tab},
};

} // namespace

namespace CommandTable {

const std::vector<CommandSpec>& all()
{
    // Built at the first call, which C++ makes safe even when several threads arrive together, and
    // independent of the order in which other globals are initialised. As the vector is const and
    // does not grow, references to its rows stay valid until the program ends.
    static const std::vector<CommandSpec> table = makeTable();
    return table;
}

// Compares ids exactly, upper and lower case included, row by row. The pointer leads into the
// shared table: the caller may keep it but must not delete it.
const CommandSpec* find(std::string_view id)
{
    for (const CommandSpec& spec : all())
        if (spec.id == id)
            return &spec;
    return nullptr;
}

QString title(std::string_view id)
{
    const CommandSpec* spec = find(id);
    if (!spec)
        return {};
    // The language is asked at each call, so a title fetched before a language change keeps the
    // old text until it is fetched again. The literals are decoded as UTF-8, which the accents and
    // the "…" need; this source file must therefore stay saved in UTF-8.
    return QString::fromUtf8(Lang::en() ? spec->english : spec->french);
}

QString keyText(std::string_view id)
{
    const CommandSpec* spec = find(id);
    // The second test protects front(), which must not be called on an empty list; about, for
    // example, has no keys.
    if (!spec || spec->keys.isEmpty())
        return {};
    // Native text is meant for display and can vary with the platform and the translation, so it
    // is not a form to store or to compare.
    return spec->keys.front().toString(QKeySequence::NativeText);
}

// Searches listKeys alone: "quit" gives an empty sequence although the table has Ctrl+Q for it,
// while "trash" gives F8, not Ctrl+Backspace.
QKeySequence listKey(std::string_view id)
{
    for (const ListKey& entry : listKeys)
        if (entry.id == id)
            return K(entry.key);
    return {};
}

QString listKeyText(std::string_view id)
{
    // No test for an unknown id is needed, since an empty sequence turns into an empty text.
    return listKey(id).toString(QKeySequence::NativeText);
}

// Combinations that the desktop may take before a window sees them. Each entry stands for that
// exact combination: Ctrl+Alt+D is in the list, whereas Ctrl+Alt+Shift+D, the key of duplicates,
// is not.
const QList<QKeySequence>& reservedKeys()
{
    // Window switching and closing, the run dialog and the window menu, virtual
    // terminals, workspace switching, screen lock, the desktop's terminal key,
    // the session's log-out and the X server's kill key.
    static const QList<QKeySequence> keys = [] {
        // Filled in a local list inside a lambda, so that the loop can still add to it while the
        // static result is const.
        QList<QKeySequence> out = {
            key(Alt, Qt::Key_Tab), key(Alt | Shift, Qt::Key_Tab), key(Alt, Qt::Key_F4), key(Alt, Qt::Key_F2),
            key(Alt, Qt::Key_F1), key(Alt, Qt::Key_Space), key(Alt, Qt::Key_F7), key(Alt, Qt::Key_F8),
            key(Ctrl | Alt, Qt::Key_T), key(Ctrl | Alt, Qt::Key_L), key(Ctrl | Alt, Qt::Key_D),
            key(Ctrl | Alt, Qt::Key_Delete), key(Ctrl | Alt, Qt::Key_Backspace), key(Ctrl | Alt, Qt::Key_Escape),
            key(Ctrl, Qt::Key_Escape), key(Ctrl | Shift, Qt::Key_Escape), key(Ctrl | Alt, Qt::Key_Tab),
            key(Ctrl | Alt, Qt::Key_Left), key(Ctrl | Alt, Qt::Key_Right), key(Ctrl | Alt, Qt::Key_Up),
            key(Ctrl | Alt, Qt::Key_Down), key(Ctrl | Alt | Shift, Qt::Key_Left), key(Ctrl | Alt | Shift, Qt::Key_Right),
            key(Ctrl | Alt | Shift, Qt::Key_Up), key(Ctrl | Alt | Shift, Qt::Key_Down), key({}, Qt::Key_Print),
            key(Alt, Qt::Key_Print), key(Shift, Qt::Key_Print), key(Ctrl | Alt | Shift, Qt::Key_R),
        };
        // Qt numbers its function keys in sequence, so f from 0 to 11 gives Ctrl+Alt+F1 to
        // Ctrl+Alt+F12. The sum is a plain int, hence the cast back to Qt::Key.
        for (int f = 0; f < 12; ++f)
            out.push_back(key(Ctrl | Alt, Qt::Key(Qt::Key_F1 + f)));
        return out;
    }();
    return keys;
}

} // namespace CommandTable
