/* imager_main.cpp - rivuvo-derezo, the Lumenwick Disk Imager.
 *
 *   rivuvo-derezo [--image FILE] [--as-is]
 *
 * Exit statuses: 0 the window was closed, the elevated copy was started, or
 * --help; 69 the window could not be opened; 70 the application object could
 * not be made (or memory ran out); 78 the command line was not understood
 * or a subsystem failed to start.
 */
#include "application/qoxc_application.h"
#include "debugger/qoxc_message.h"
#include "imager_start.h"

int main(int argc, char **argv)
{
    if (!imager_keep_standard_streams())
        return QOXC_EXIT_SOFTWARE;
    QoxCApplication *app = QoxCApplication_new();
    if (!app) {
        QoxCMessage_print(QOXC_MSG_ERROR, "rivuvo-derezo: the application object could not be made\n");
        return QOXC_EXIT_SOFTWARE;
    }
    QoxCApplication_addSubsystem(app, QoxCLoggingSubsystem_new());
    QoxCApplication_setOptionStyle(app, QOXC_OPTION_STYLE_DASH);
    QoxCApplication_setOptionsCallback(app, imager_add_options, nullptr);
    QoxCApplication_setRunCallback(app, imager_run, nullptr);

    int code = QOXC_EXIT_CONFIG;
    if (QoxCApplication_parseCommandLine(app, argc, argv) != QOXC_STATUS_OK)
        QoxCMessage_print(QOXC_MSG_ERROR,
                          "rivuvo-derezo: the command line was not understood: [--image FILE] [--as-is]\n");
    else
        code = QoxCApplication_run(app);
    QoxCApplication_free(app);
    return code;
}
