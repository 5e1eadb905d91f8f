/* vnclogin: logs in to a VNC server with Debian's libvncclient, as a
 * yardstick for our scripted login servers (tools/check-login-servers.sh).
 *
 *   vnclogin HOST PORT USER PASSWORD
 *
 * Exit status 0 once the first framebuffer update has arrived, 1 when the
 * connection or the login failed, 2 when no update came in time. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <rfb/rfbclient.h>

static const char* sUser;
static const char* sPassword;
static int bUpdated;

static rfbCredential* Credential(rfbClient* client, int iType) {
    (void)client;
    if (iType != rfbCredentialTypeUser)
        return NULL;
    rfbCredential* c = calloc(1, sizeof *c);
    c->userCredential.username = strdup(sUser);
    c->userCredential.password = strdup(sPassword);
    return c;
}

static void UpdateDone(rfbClient* client) {
    (void)client;
    bUpdated = 1;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s HOST PORT USER PASSWORD\n", argv[0]);
        return 1;
    }
    sUser = argv[3];
    sPassword = argv[4];
    rfbClient* client = rfbGetClient(8, 3, 4);
    client->GetCredential = Credential;
    client->FinishedFrameBufferUpdate = UpdateDone;
    client->serverHost = strdup(argv[1]);
    client->serverPort = atoi(argv[2]);
    client->appData.encodingsString = "raw";
    /* rfbInitClient frees the client when it fails. */
    if (!rfbInitClient(client, NULL, NULL)) {
        fprintf(stderr, "vnclogin: connection or login failed\n");
        return 1;
    }
    for (int i = 0; i < 100 && !bUpdated; ++i) {
        const int n = WaitForMessage(client, 100000);
        if (n < 0 || (n > 0 && !HandleRFBServerMessage(client)))
            break;
    }
    rfbClientCleanup(client);
    if (!bUpdated) {
        fprintf(stderr, "vnclogin: no framebuffer update\n");
        return 2;
    }
    printf("vnclogin: logged in, first update received\n");
    return 0;
}
