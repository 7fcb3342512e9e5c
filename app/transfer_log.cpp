// The transfer-log reports (in work).
#include "app/transfer_log.h"

void scan_transfer_log(TransferKind kind, bool make_listing) { (void)kind; (void)make_listing; }
void search_transfer_log(SearchKind kind) { (void)kind; }
