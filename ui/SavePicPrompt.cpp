/*
 * Asks either the installed hook or the real modal dialog for a file name. The hook is shared by
 * the whole process and stays in force until it is replaced.
 */
#include "ui/SavePicPrompt.h"

#include <QFileDialog>

namespace {
TSavePicPrompt::THook& HookSlot() {
    // Built on first use, so it does not depend on the order of static initialisation.
    static TSavePicPrompt::THook Hook;
    return Hook;
}
} // namespace

QString TSavePicPrompt::Run(QFileDialog& Dialog) {
    if (const THook& Override = HookSlot())
        return Override(Dialog);
    if (Dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList vFiles = Dialog.selectedFiles();
    return vFiles.isEmpty() ? QString() : vFiles.first();
}

void TSavePicPrompt::SetHook(THook Hook) {
    HookSlot() = std::move(Hook);
}

const TSavePicPrompt::THook& TSavePicPrompt::Hook() {
    return HookSlot();
}
