//+------------------------------------------------------------------+
//|                                              KorvaneRecorder.mq4 |
//| Records the chart's ticks as the terminal sees them, one line a  |
//| tick (time,bid,ask), into MQL4\Files\<symbol>-ticks.csv, a file  |
//| korvane-replay reads as it is. The terminal keeps no tick        |
//| history of its own: this is the one to replay later.             |
//+------------------------------------------------------------------+
#property copyright "korvane"
#property version   "1.00"
#property strict

input string FileName="";      // the file in MQL4\Files; <symbol>-ticks.csv when empty

int    file=INVALID_HANDLE;    // open from OnInit to OnDeinit
string path;                   // the file's name, for messages
uint   flushedAt;              // GetTickCount() at the latest flush
bool   unflushed;              // lines written since then

//+------------------------------------------------------------------+
int OnInit()
  {
   path=Symbol()+"-ticks.csv";
   if(FileName!="")
      path=FileName;
//--- shared for reading, so that a replay can read the file while it grows;
//--- opened for reading too, so that an existing file is kept, not emptied
   file=FileOpen(path,FILE_READ|FILE_WRITE|FILE_TXT|FILE_ANSI|FILE_SHARE_READ);
   if(file==INVALID_HANDLE)
     {
      Alert("KorvaneRecorder: can't open MQL4\\Files\\",path,", error ",GetLastError());
      return(INIT_FAILED);
     }
   if(FileSize(file)==0)
      FileWriteString(file,"time,bid,ask\r\n");
   else
      Resume();
   FileFlush(file);
   flushedAt=GetTickCount();
   unflushed=false;
//--- a quiet market still gets its last lines on disk within a second
   EventSetTimer(1);
   return(INIT_SUCCEEDED);
  }
//+------------------------------------------------------------------+
//| After a restart: on at the end, on a line of its own even when   |
//| the terminal stopped in the middle of one.                       |
//+------------------------------------------------------------------+
void Resume()
  {
   FileSeek(file,-1,SEEK_END);
   string last=FileReadString(file,1);
   FileSeek(file,0,SEEK_END);
   if(last!="\n")
      FileWriteString(file,"\r\n");
  }
//+------------------------------------------------------------------+
void OnDeinit(const int reason)
  {
   EventKillTimer();
   if(file!=INVALID_HANDLE)
      FileClose(file);
   file=INVALID_HANDLE;
  }
//+------------------------------------------------------------------+
void OnTick()
  {
   MqlTick tick;
   if(!SymbolInfoTick(Symbol(),tick))
      return;
//--- MQL4's ticks carry the server's time in whole seconds
   FileWriteString(file,TimeToString(tick.time,TIME_DATE|TIME_SECONDS)+","
                   +DoubleToString(tick.bid,Digits)+","+DoubleToString(tick.ask,Digits)+"\r\n");
   unflushed=true;
   if(GetTickCount()-flushedAt>=1000)
      Flush();
  }
//+------------------------------------------------------------------+
void OnTimer()
  {
   if(unflushed)
      Flush();
  }
//+------------------------------------------------------------------+
void Flush()
  {
   FileFlush(file);
   flushedAt=GetTickCount();
   unflushed=false;
  }
//+------------------------------------------------------------------+
