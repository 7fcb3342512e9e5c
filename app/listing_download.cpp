// The listing download (in work).
#include "app/listing_download.h"

void offer_listing_download() {}
void send_listing_archive(ListingProtocol protocol) { (void)protocol; }
