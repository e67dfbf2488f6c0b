// The link's state.
#include "link/transport.h"

int comtype = COMTYPE_RS232;
int rs232port = 1;
int rs232baudrate = 4;
int32_t rs232con = 0;
std::string szIPhostName;
int32_t tcpport = 5000;
int32_t tcpcon = 0;
unsigned g_hconversation = 0;
const double TIMEOUT = 1.5;
const int32_t TCP_TIMEOUT = 2000;
