//+------------------------------------------------------------------+
//|                                                      korvane.mqh |
//| Java objects for experts, through korvane.dll. Put the DLL and   |
//| korvane.properties into MQL4\Libraries and allow DLL imports.    |
//| Every failure is written to MQL4\Files\korvane.log.              |
//+------------------------------------------------------------------+
#property strict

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
//| set its properties, Init, then Tick and Bar; the destructor ends |
//| it (deinit and destroy) unless Destroy has done so.              |
//+------------------------------------------------------------------+
class KorvaneObject
  {
private:
   int               m_slot;
   bool              m_initialised;

public:
                     KorvaneObject(void) : m_slot(-1), m_initialised(false) {}
                    ~KorvaneObject(void) { Destroy(); }

   //--- false, with the reason printed and in LastError, when it can't be made
   bool              Create(const string className)
     {
      Destroy();
      m_slot=newInstanceW(className);
      if(m_slot<0)
        {
         PrintFormat("korvane: can't create %s: %s",className,LastError());
         return(false);
        }
      return(true);
     }
   bool              IsCreated(void) const { return(m_slot>=0); }
   string            LastError(void) const { return(getLastErrorTextW()); }

   void              Init(void)
     {
      if(m_slot<0)
         return;
      initObject(m_slot);
      m_initialised=true;
     }
   int               Tick(const double bid,const double ask) { return(processTick(m_slot,bid,ask)); }
   void              Bar(const double open,const double high,const double low,const double close)
     {
      addNewBar(m_slot,open,high,low,close);
     }

   void              SetInt(const string name,const int value) { setIntPropertyW(m_slot,name,value); }
   int               GetInt(const string name) { return(getIntPropertyW(m_slot,name)); }
   void              SetDouble(const string name,const double value) { setDoublePropertyW(m_slot,name,value); }
   double            GetDouble(const string name) { return(getDoublePropertyW(m_slot,name)); }
   void              SetString(const string name,const string value) { setStringPropertyW(m_slot,name,value); }
   string            GetString(const string name) { return(getStringPropertyW(m_slot,name)); }
   void              SetBool(const string name,const bool value) { setBoolPropertyW(m_slot,name,value ? 1 : 0); }
   bool              GetBool(const string name) { return(getBoolPropertyW(m_slot,name)!=0); }

   //--- deinit (when Init was called) and destroy; safe to call again
   void              Destroy(void)
     {
      if(m_slot<0)
         return;
      if(m_initialised)
         deinitObject(m_slot);
      destroy(m_slot);
      m_slot=-1;
      m_initialised=false;
     }
  };
//+------------------------------------------------------------------+
