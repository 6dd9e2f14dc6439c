/*
 * Runs the command that writes the data layout to an ISO file: it asks for the file name, checks
 * the layout, prepares the boot image if needed, then writes under a progress window and reports
 * the result. Each step can end the command before the next begins.
 */
#include "brislex/recording/image_commands.h"

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/layout_kinds.h"
#include "brislex/document/log.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "brislex/recording/floppy_image.h"

namespace brislex {

bool ImageCommandsEnabled(int projectType) {
    return projectType == kProjectData;
}

uint32_t CreateIsoImage(CBrislexApp& app, CBrislexDoc& doc) {
    // 1: the image file.
    FileChooser* chooser = CurrentPorts().chooser;
    // A missing chooser and a cancelled choice both return 0, so a caller cannot tell them from a
    // finished image by the status alone.
    if (!chooser) return 0;
    FileChoice choice;
    choice.save = true;
    choice.defaultExtension = "iso";
    choice.fileName = doc.GetTitle();
    choice.filterString = IDS_ISO_FILE_FILTER;
    choice.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const auto path = chooser->chooseFile(choice);
    if (!path) return 0;
    // 2-3: the layout check and the boot image.
    if (const uint32_t status = doc.ValidateLayout()) return status;
    // Must come before the window, since CreateImageFile passes the boot image path on to the data
    // writer.
    if (doc.m_bootable)
        if (const uint32_t status = doc.PrepareBootFloppyImage()) return status;
    // 4: the Creating Image window.
    CDlgCreateImage window(app, doc);
    // Without the window the progress callback answers 51 and the writer
    // stops with it.
    if (!window.Create()) LogLine("image: the Creating Image window could not be made");
    const uint32_t status = window.CreateImageFile(path->string());
    // The progress window goes before the closing message is shown, so the two are not on screen
    // together.
    window.DestroyWindow();
    // 5
    if (status == 0)
        ShowMessageId(IDS_IMAGE_CREATED, platform::ports::MsgButtons::Ok,
                      platform::ports::MsgIcon::Information);
    else
        ShowStatusMessage(status, 0);
    return status;
}

}  // namespace brislex
