// The PCBOARD.SYS backend of the drop file: the call from PCBOARD.SYS,
// the board from PCBOARD.DAT, the caller's record from the users file,
// and both written back at the session's end, exactly as a PCBoard door
// always did. Calls the PCBOARD.SYS, PCBOARD.DAT and user-record units.
#include "board/drop_file.h"
#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "board/user_record.h"

namespace {

void load_pcboard_call() {
    load_caller();
    read_pcboard_dat();
}

void save_pcboard_call(bool logged_off) {
    if (logged_off) blank_pcboard_sys();
    else save_pcboard_sys();
}

}  // namespace

const DropFileBackend pcboard_sys_backend = {
    "PCBOARD.SYS", load_pcboard_call, load_user_record, save_user_record, save_pcboard_call,
};
