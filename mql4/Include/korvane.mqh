//+------------------------------------------------------------------+
//|                                                      korvane.mqh |
//| Java objects for experts, through korvane.dll. Put the DLL and   |
//| korvane.properties into MQL4\Libraries and allow DLL imports.    |
//| Every failure is written to MQL4\Files\korvane.log.              |
//+------------------------------------------------------------------+
#property strict
#ifndef KORVANE_MQH
#define KORVANE_MQH

#import "korvane.dll"
// The slot (0 to 9) of a new object of the class, as "pkg/Name"; -1 on failure.
int    newInstanceW(string className);
// Frees the slot; nothing happens for a slot without an object.
void   destroy(int slot);
// Calls init(); on failure nothing happens (see getLastErrorTextW).
void   initObject(int slot);
// Calls deinit(); on failure nothing happens (see getLastErrorTextW).
void   deinitObject(int slot);
// The answer of processTick(bid, ask); 0 on failure.
int    processTick(int slot, double bid, double ask);
// Calls addNewBar(open, high, low, close); on failure nothing happens.
void   addNewBar(int slot, double open, double high, double low, double close);
// Calls setName(int); on failure nothing happens.
void   setIntPropertyW(int slot, string name, int value);
// The result of getName(); 0 on failure.
int    getIntPropertyW(int slot, string name);
// Calls setName(double); on failure nothing happens.
void   setDoublePropertyW(int slot, string name, double value);
// The result of getName(); 0.0 on failure.
double getDoublePropertyW(int slot, string name);
// Calls setName(String); on failure nothing happens.
void   setStringPropertyW(int slot, string name, string value);
// The result of getName(); NULL on failure or when Java returns null.
string getStringPropertyW(int slot, string name);
// Calls setName(boolean) with value != 0; on failure nothing happens.
void   setBoolPropertyW(int slot, string name, int value);
// The result of isName(), 1 or 0; 0 on failure.
int    getBoolPropertyW(int slot, string name);
// Why this thread's latest call into korvane failed; "" when it went well.
// Every other export clears it when it starts: read it right after a void
// call (Init, Bar, the setters) to know whether that call worked.
string getLastErrorTextW();
#import

//+------------------------------------------------------------------+
//| One Java object, in a slot of its own. Create it by class name,  |
//| set its properties, Init, hand it the chart's closed bars with   |
//| NewBars and the ticks with Tick; the destructor ends it (deinit  |
//| and destroy) unless Destroy has done so. The calls that can fail |
//| return false and keep the reason for LastError; a method called  |
//| while there is no object calls nothing in the DLL.               |
//+------------------------------------------------------------------+
class CKorvaneObject
  {
private:
   int               m_slot;          // -1 while there is no object
   bool              m_initialised;   // Java's init() went well
   datetime          m_lastBarTime;   // open time of the latest bar handed on; 0 before the first
   bool              m_barsStarted;   // the history has been handed on
   string            m_lastError;

   //--- true when the DLL call just made went well; else keeps its reason
   bool              Succeeded(void)
     {
      string reason=getLastErrorTextW();
      if(reason=="")
         return(true);
      m_lastError=reason;
      return(false);
     }
   bool              Exists(const string method)
     {
      if(m_slot>=0)
         return(true);
      m_lastError=StringFormat("%s: no Java object (Create failed or was not called)",method);
      return(false);
     }

public:
                     CKorvaneObject(void) : m_slot(-1),m_initialised(false),m_lastBarTime(0),m_barsStarted(false) {}
                    ~CKorvaneObject(void) { Destroy(); }

   //--- false, with the reason in LastError, when it can't be made
   bool              Create(const string className)
     {
      Destroy();
      m_slot=newInstanceW(className);
      if(m_slot>=0)
         return(true);
      m_lastError=getLastErrorTextW();
      return(false);
     }
   bool              IsCreated(void) const { return(m_slot>=0); }
   bool              IsInitialised(void) const { return(m_initialised); }
   //--- why the latest call that failed failed
   string            LastError(void) const { return(m_lastError); }

   //--- Java's init(); the object counts as initialised only when it went well
   bool              Init(void)
     {
      if(!Exists("Init"))
         return(false);
      initObject(m_slot);
      m_initialised=Succeeded();
      return(m_initialised);
     }
   //--- Java's answer to the tick; 0 on failure
   int               Tick(const double bid,const double ask)
     {
      if(m_slot<0)
         return(0);
      return(processTick(m_slot,bid,ask));
     }
   bool              Bar(const double open,const double high,const double low,const double close)
     {
      if(!Exists("Bar"))
         return(false);
      addNewBar(m_slot,open,high,low,close);
      return(Succeeded());
     }

   //--- Hands on, oldest first, the chart's closed bars that the object has
   //--- not had: on the first call that finds closed bars, the latest
   //--- warmupBars of them (the history); later, each bar closed since the
   //--- latest one handed on, found by its open time, so that a gap of several
   //--- bars loses none and no bar comes twice. Call it on every tick before
   //--- Tick: while no bar has closed it calls nothing in the DLL. False when
   //--- a bar failed; the others are handed on all the same.
   bool              NewBars(const int warmupBars)
     {
      if(!Exists("NewBars"))
         return(false);
      if(Bars<2)
         return(true); // no bar has closed yet
      int oldest; // the shift of the oldest bar to hand on
      if(!m_barsStarted)
        {
         m_barsStarted=true;
         oldest=warmupBars<Bars-1 ? warmupBars : Bars-1;
         if(oldest<0)
            oldest=0;
         if(oldest==0)
            m_lastBarTime=Time[1]; // no history wanted: start with the next bar to close
        }
      else
        {
         if(Time[1]<=m_lastBarTime)
            return(true); // bar 1 has been handed on: nothing new
         oldest=iBarShift(NULL,0,m_lastBarTime,false);
         if(oldest<0 || oldest>Bars-1)
            oldest=Bars-1;
         //--- the bar found is the latest handed on, or a neighbour of its time
         while(oldest<Bars-1 && Time[oldest+1]>m_lastBarTime)
            oldest++;
         while(oldest>1 && Time[oldest]<=m_lastBarTime)
            oldest--;
        }
      bool handed=true;
      for(int shift=oldest; shift>=1; shift--)
        {
         m_lastBarTime=Time[shift];
         if(!Bar(Open[shift],High[shift],Low[shift],Close[shift]))
            handed=false;
        }
      return(handed);
     }

   bool              SetInt(const string name,const int value)
     {
      if(!Exists("SetInt"))
         return(false);
      setIntPropertyW(m_slot,name,value);
      return(Succeeded());
     }
   bool              SetDouble(const string name,const double value)
     {
      if(!Exists("SetDouble"))
         return(false);
      setDoublePropertyW(m_slot,name,value);
      return(Succeeded());
     }
   bool              SetString(const string name,const string value)
     {
      if(!Exists("SetString"))
         return(false);
      setStringPropertyW(m_slot,name,value);
      return(Succeeded());
     }
   bool              SetBool(const string name,const bool value)
     {
      if(!Exists("SetBool"))
         return(false);
      setBoolPropertyW(m_slot,name,value ? 1 : 0);
      return(Succeeded());
     }
   //--- the getters give 0, 0.0, "" or false when there is no object or the call fails
   int               GetInt(const string name) const
     {
      if(m_slot<0)
         return(0);
      return(getIntPropertyW(m_slot,name));
     }
   double            GetDouble(const string name) const
     {
      if(m_slot<0)
         return(0.0);
      return(getDoublePropertyW(m_slot,name));
     }
   string            GetString(const string name) const
     {
      if(m_slot<0)
         return("");
      return(getStringPropertyW(m_slot,name));
     }
   bool              GetBool(const string name) const
     {
      if(m_slot<0)
         return(false);
      return(getBoolPropertyW(m_slot,name)!=0);
     }

   //--- deinit (when Init went well) and destroy; safe to call again
   void              Destroy(void)
     {
      if(m_slot<0)
         return;
      if(m_initialised)
        {
         deinitObject(m_slot);
         Succeeded();
        }
      destroy(m_slot);
      m_slot=-1;
      m_initialised=false;
      m_lastBarTime=0;
      m_barsStarted=false;
     }
  };
#endif
//+------------------------------------------------------------------+
