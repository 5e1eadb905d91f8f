/*
 * Decides whether a server certificate or bare RSA key that failed verification is trusted, and
 * holds the modal questions put to the user. TrustCertificate compares the fingerprint with the
 * remembered one and calls its Ask callback only when they differ or none is known.
 * AskAboutCertificate has the parameters such a callback needs besides a parent widget, and shows
 * the text built by CertificateText. AskAboutUnverifiedLogin stands apart: it concerns sending a
 * login over anonymous TLS and stores nothing. In both dialogs, whatever is not an explicit
 * acceptance counts as a refusal.
 */
#include "ui/CertificatePrompt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "settings/KnownHosts.h"

QString CertificateText(const TCertificateInfo& Info, const std::optional<QString>& sRemembered) {
    QString sText;
    const QString sWhere = QString::fromStdString(Info.sHost) + u':' + QString::number(Info.iPort);
    // The English literals are also the lookup keys in the translation catalogue, together with
    // the context "CertificatePrompt"; an edited text shows in English until the catalogue has an
    // entry for it.
    const QString sWhat = Info.bRsaKey ? QCoreApplication::translate("CertificatePrompt", "RSA key")
                                       : QCoreApplication::translate("CertificatePrompt", "certificate");
    // The warning goes in front of the normal text instead of replacing it, so the remembered
    // fingerprint and the new one can be compared in one message.
    if (sRemembered) {
        sText += QCoreApplication::translate("CertificatePrompt",
                                             "WARNING: the %1 of %2 has CHANGED since you chose to trust it. "
                                             "Someone may be intercepting the connection.\n\n"
                                             "Remembered fingerprint: %3\n\n")
                     .arg(sWhat, sWhere, *sRemembered);
    }
    if (Info.bRsaKey) {
        // A bare key has no subject, issuer or validity to show: only its
        // fingerprint can be compared with the one the server's owner sees.
        sText +=
            QCoreApplication::translate("CertificatePrompt",
                                        "The RSA key of %1 is not known: %2.\n\n%3\nSHA-256 fingerprint: %4")
                .arg(sWhere, QString::fromStdString(Info.sProblems), QString::fromStdString(Info.sSubject),
                     QString::fromStdString(Info.sFingerprint));
        return sText;
    }
    sText +=
        QCoreApplication::translate("CertificatePrompt", "The certificate of %1 cannot be verified: %2.\n\n")
            .arg(sWhere, QString::fromStdString(Info.sProblems));
    // One arg call with all the values fills the places in a single pass. With chained calls, a
    // subject that contains "%2" would have a later value put inside it.
    sText += QCoreApplication::translate("CertificatePrompt",
                                         "Subject: %1\nIssuer: %2\nValid from: %3 UTC\nValid until: %4 UTC\n"
                                         "SHA-256 fingerprint: %5")
                 .arg(QString::fromStdString(Info.sSubject), QString::fromStdString(Info.sIssuer),
                      QString::fromStdString(Info.sValidFrom), QString::fromStdString(Info.sValidUntil),
                      QString::fromStdString(Info.sFingerprint));
    return sText;
}

// Offers three answers and maps the clicked button to one. A set sRemembered only makes the icon,
// title and text more severe; the choices stay the same.
TCertificateAnswer AskAboutCertificate(QWidget* pParent, const TCertificateInfo& Info,
                                       const std::optional<QString>& sRemembered) {
    QMessageBox Box(pParent);
    Box.setObjectName(QStringLiteral("CertificatePrompt"));
    Box.setIcon(sRemembered ? QMessageBox::Critical : QMessageBox::Warning);
    if (Info.bRsaKey)
        Box.setWindowTitle(sRemembered
                               ? QCoreApplication::translate("CertificatePrompt", "Server key changed")
                               : QCoreApplication::translate("CertificatePrompt", "Unknown server key"));
    else
        Box.setWindowTitle(
            sRemembered ? QCoreApplication::translate("CertificatePrompt", "Server certificate changed")
                        : QCoreApplication::translate("CertificatePrompt", "Untrusted server certificate"));
    Box.setText(CertificateText(Info, sRemembered));
    // Lets the user select and copy the fingerprint, to compare it with one obtained another way.
    Box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* pRefuse =
        Box.addButton(QCoreApplication::translate("CertificatePrompt", "Refuse"), QMessageBox::RejectRole);
    pRefuse->setObjectName(QStringLiteral("cmdRefuse"));
    QPushButton* pOnce = Box.addButton(QCoreApplication::translate("CertificatePrompt", "Accept once"),
                                       QMessageBox::AcceptRole);
    pOnce->setObjectName(QStringLiteral("cmdAcceptOnce"));
    QPushButton* pRemember = Box.addButton(
        QCoreApplication::translate("CertificatePrompt", "Accept and remember"), QMessageBox::AcceptRole);
    pRemember->setObjectName(QStringLiteral("cmdAcceptRemember"));
    // The safe answer is the one a hurried Enter gives.
    Box.setDefaultButton(pRefuse);
    // Escape and closing the window count as a click on this button, so dismissing the question
    // refuses.
    Box.setEscapeButton(pRefuse);
    Box.exec();
    // Both accepting buttons share AcceptRole, so the role cannot tell them apart; only the
    // button's identity can.
    if (Box.clickedButton() == pOnce)
        return TCertificateAnswer::AcceptOnce;
    if (Box.clickedButton() == pRemember)
        return TCertificateAnswer::AcceptAndRemember;
    return TCertificateAnswer::Refuse;
}

// The answer is handed back and kept nowhere, so each call asks afresh.
bool AskAboutUnverifiedLogin(QWidget* pParent, const QString& sHostPort) {
    QMessageBox Box(pParent);
    Box.setObjectName(QStringLiteral("UnverifiedLoginPrompt"));
    Box.setIcon(QMessageBox::Warning);
    Box.setWindowTitle(QCoreApplication::translate("CertificatePrompt", "Server identity not verified"));
    Box.setText(QCoreApplication::translate(
                    "CertificatePrompt",
                    "%1 asks for your user name and password over an encrypted connection that "
                    "does not prove who the server is (anonymous TLS).\n\n"
                    "Anyone who can intercept the connection can pose as the server and read "
                    "them. Send them only on a network you trust.")
                    .arg(sHostPort));
    QPushButton* pCancel = Box.addButton(QCoreApplication::translate("CertificatePrompt", "Don't send"),
                                         QMessageBox::RejectRole);
    pCancel->setObjectName(QStringLiteral("cmdDontSend"));
    QPushButton* pSend = Box.addButton(QCoreApplication::translate("CertificatePrompt", "Send anyway"),
                                       QMessageBox::AcceptRole);
    pSend->setObjectName(QStringLiteral("cmdSendAnyway"));
    // Enter and Escape both lead to not sending; the password goes out only after a deliberate
    // choice of the other button.
    Box.setDefaultButton(pCancel);
    Box.setEscapeButton(pCancel);
    Box.exec();
    return Box.clickedButton() == pSend;
}

// Runs on the caller's thread and shows no window itself; bringing the question to the GUI thread
// is up to Ask.
bool TrustCertificate(const TCertificateInfo& Info, const TKnownHosts& KnownHosts,
                      const TCertificateAsk& Ask) {
    const QString sHost = QString::fromStdString(Info.sHost);
    const QString sFingerprint = QString::fromStdString(Info.sFingerprint);
    // Lookup and Remember must get the same host, port and key kind, or a stored answer would not
    // be found again.
    std::optional<QString> sRemembered = KnownHosts.Lookup(sHost, Info.iPort, Info.bRsaKey);
    // An exact text comparison: the same digest in upper case or without the colons would count as
    // changed and lead to the question.
    if (sRemembered && *sRemembered == sFingerprint)
        return true;
    // Without a callback there is nobody to ask, so the answer is a refusal; calling an empty
    // std::function would throw.
    const TCertificateAnswer Answer = Ask ? Ask(Info, sRemembered) : TCertificateAnswer::Refuse;
    // The result of storing is dropped on purpose: the user has accepted, so this connection goes
    // ahead even if the answer could not be saved. AcceptOnce stores nothing.
    if (Answer == TCertificateAnswer::AcceptAndRemember)
        (void)KnownHosts.Remember(sHost, Info.iPort, sFingerprint, Info.bRsaKey);
    return Answer != TCertificateAnswer::Refuse;
}
