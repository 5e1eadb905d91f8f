/*
 * Builds the modal box with the target's name in both title and label, and routes its Cancel
 * button to reject; it neither opens nor stops a connection itself, so its owner has to act on the
 * result.
 */
#include "ui/ConnectingDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TConnectingDlg::TConnectingDlg(const QString& sHostPort, QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("frmConnecting"));
    const QString sText = tr("Connecting to %1\u2026").arg(sHostPort);
    setWindowTitle(sText);
    setModal(true);

    auto* Layout = new QVBoxLayout(this);
    lblConnecting = new QLabel(sText, this);
    lblConnecting->setObjectName(QStringLiteral("lblConnecting"));
    Layout->addWidget(lblConnecting);

    auto* Buttons = new QHBoxLayout();
    Buttons->addStretch(1);
    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // As the default button, Cancel also answers Enter.
    cmdCancel->setDefault(true);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    Buttons->addWidget(cmdCancel);
    Layout->addLayout(Buttons);
    setMinimumWidth(320);
}
